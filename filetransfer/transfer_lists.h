// The library's five transfer lists, built at load and emptied at unload.
#pragma once
#include "file_receiver.h"
#include "file_sender.h"
#include "transfer_list.h"
#include "wb_file_receiver.h"
#include "wb_file_sender.h"
#include "web_file_sender.h"

class CSendTransferList : public CTransferList<CFileSender> {};
class CReceiveTransferList : public CTransferList<CFileReceiver> {};

class CWebSendList : public CTransferList<CWebFileSender> {};
class CWBSendList : public CTransferList<CWBFileSender> {};
class CWBReceiveList : public CTransferList<CWBFileReceiver> {};

CSendTransferList& FileSendList();
CReceiveTransferList& FileRecvList();
