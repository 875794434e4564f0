// Shared set-up of the document-share tests: the transfer fixture (window layer on the manual
// clock, the terminal signed in to a fake conference server, a fake file server, a main window),
// a tree made as the left panel makes it, a dispatcher that routes server messages to it, and
// recording stand-ins for the main window, the notices and the frames that open documents.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "collab_host.h"
#include "doc_share_manager.h"
#include "doc_share_targets.h"
#include "doc_share_tree.h"
#include "notice_sink.h"
#include "server_dispatcher.h"
#include "transfer_fixture.h"

namespace docsharetest {

class CHostTrace : public ICollabHost {
 public:
  int BroadcastLayout() override {
    calls.push_back("BroadcastLayout");
    return 0;
  }
  void SelectDataTab(int tab) override { calls.push_back("SelectDataTab(" + std::to_string(tab) + ")"); }
  void ShowDataPane() override { calls.push_back("ShowDataPane"); }
  std::vector<std::string> calls;
};

class CNoticeTrace : public INotices {
 public:
  void ShowNotice(const DispatchNotice& notice) override {
    texts.push_back(notice.text);
    seconds.push_back(notice.seconds);
  }
  std::vector<std::string> texts;
  std::vector<int> seconds;
};

// A server message built field by field.
class Msg {
 public:
  explicit Msg(WORD code, size_t length = 2) : m_bytes(length < 2 ? 2 : length, 0) { U16(0, code); }
  Msg& U8(size_t at, BYTE v) {
    if (m_bytes.size() < at + 1) m_bytes.resize(at + 1, 0);
    m_bytes[at] = v;
    return *this;
  }
  Msg& U16(size_t at, WORD v) { return U8(at, v & 0xFF).U8(at + 1, v >> 8); }
  Msg& U32(size_t at, DWORD v) { return U16(at, v & 0xFFFF).U16(at + 2, v >> 16); }
  Msg& Raw(const std::string& b) {
    m_bytes.insert(m_bytes.end(), b.begin(), b.end());
    return *this;
  }
  Msg& Size(size_t n) {
    m_bytes.resize(n, 0);
    return *this;
  }
  std::vector<BYTE> m_bytes;
};

// One item record (from its item id on), strings given as CP936 bytes.
inline std::string ItemRecord(DWORD id, BYTE list, BYTE node, DWORD parent, BYTE kind, const std::string& s1,
                              const std::string& s2 = "", const std::string& s3 = "", WORD v1 = 0, WORD v2 = 0,
                              WORD v3 = 0) {
  Msg m(0, 24);
  m.U32(0, id).U8(4, list).U8(5, node).U32(8, parent).U8(12, kind).U16(14, v1).U16(16, v2).U16(18, v3);
  m.U8(20, static_cast<BYTE>(s1.size())).U8(21, static_cast<BYTE>(s2.size())).U16(22, static_cast<WORD>(s3.size()));
  m.Raw(s1).Raw(s2).Raw(s3);
  return std::string(m.m_bytes.begin(), m.m_bytes.end());
}

class DocShareFixture : public transfertest::TransferFixture {
 protected:
  void SetUp() override {
    TransferFixture::SetUp();
    SetCollabHost(&m_host);
    g_LoginInfo.meetingMode = 0;
    g_LoginInfo.ownRole = 2;
    g_MemberTable.AddMember(g_LoginInfo.ownUserId, "本机", 2);
    CDocShareTree::s_nOpenedDocuments = 2;  // the first-open refresh has its own test
    m_tree.SetTargets(&m_targets);
    m_tree.SetNotices(&m_notices);
    m_tree.SetManager(&m_manager);
    ASSERT_TRUE(m_tree.Create(&m_main, CRect(0, 0, 260, 400), 1001));
    m_tree.SetItemHeight(18);
    DispatchPanes panes;
    panes.shareTree = &m_tree;
    panes.shareManager = &m_manager;
    m_dispatcher = std::make_unique<CServerDispatcher>(DispatchState{g_LoginInfo, g_MemberTable, g_Settings, nullptr},
                                                       panes, DispatchEntryPoints{});
    uitest::Pump();
  }
  void TearDown() override {
    m_tree.DestroyWindow();
    m_manager.StopUpload();
    SetCollabHost(nullptr);
    TransferFixture::TearDown();
  }

  BOOL Route(const Msg& m) { return m_dispatcher->DispatchServerMessage(m.m_bytes.data(), m.m_bytes.size()); }
  // CMD_SHARE_CREATED with status 0 for one record.
  BOOL Created(const std::string& record, WORD status = 0) { return Route(Msg(0x82F, 4).U16(2, status).Raw(record)); }

  // The names under a node, depth first, as "name" and "  child" lines.
  std::string Outline(HTREEITEM node, int depth = 0) const {
    std::string out;
    for (HTREEITEM c = m_tree.GetChildItem(node); c; c = m_tree.GetNextSiblingItem(c)) {
      out += std::string(depth * 2, ' ') + m_tree.GetItemText(c).GetString() + "\n";
      out += Outline(c, depth + 1);
    }
    return out;
  }
  std::string WebOutline() const { return Outline(m_tree.GetListRoot(kShareListWeb)); }
  std::string BoardOutline() const { return Outline(m_tree.GetListRoot(kShareListBoard)); }
  HTREEITEM Node(DWORD id, BYTE list = kShareListWeb) const { return m_tree.FindItem(m_tree.GetListRoot(list), id); }

  // Requests of these codes the fake server received from this terminal since the last clear,
  // after a marker proves everything sent before it arrived.
  std::vector<testkit::Bytes> Sent(std::initializer_list<WORD> codes) {
    static DWORD marker = 0x6B000000;
    const DWORD id = ++marker;
    EXPECT_TRUE(g_CommandManager.RequestShareList(id, 0));
    EXPECT_TRUE(s_mcu->WaitForRequest([&](const fakemcu::Received& r) {
      return r.payload.size() >= 8 && fakemcu::GetU16(r.payload, 0) == CMD_SHARE_LIST_REQUEST &&
             fakemcu::GetU32(r.payload, 4) == id;
    }));
    DrainMessages();
    std::vector<testkit::Bytes> out;
    for (const fakemcu::Received& r : s_mcu->Requests()) {
      if (r.payload.size() < 2) continue;
      const WORD code = fakemcu::GetU16(r.payload, 0);
      if (code == CMD_SHARE_LIST_REQUEST && r.payload.size() >= 8 && (fakemcu::GetU32(r.payload, 4) >> 24) == 0x6B)
        continue;  // a marker
      for (WORD c : codes)
        if (c == code) out.push_back(r.payload);
    }
    s_mcu->ClearRequests();
    return out;
  }

  CHostTrace m_host;
  CNoticeTrace m_notices;
  CDocShareTargetsTrace m_targets;
  CDocShareManager m_manager;
  CDocShareTree m_tree;
  std::unique_ptr<CServerDispatcher> m_dispatcher;
};

}  // namespace docsharetest
