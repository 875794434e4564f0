/*
 * Maps errno values to fixed phrases in one switch, where codes that mean the same to the user
 * share a phrase; an unlisted one such as EPIPE (32) falls to the default, which shows its number.
 */
#include "system_error_text.h"

#include <cerrno>

std::string SystemErrorText(int error) {
  switch (error) {
    case ENOENT: return "文件或文件夹不存在";
    case EACCES:
    case EPERM: return "没有访问权限";
    case EISDIR: return "这是一个文件夹，不是文件";
    case ENOTDIR: return "路径中有一部分不是文件夹";
    case EEXIST: return "同名的文件已经存在";
    case EROFS: return "所在的磁盘只能读，不能写";
    case ENOSPC:
    case EDQUOT: return "磁盘空间不够";
    case ENAMETOOLONG: return "路径太长";
    case ELOOP: return "符号链接过多（可能指向自身）";
    case ENOEXEC: return "不是可以运行的程序";
    case ETXTBSY: return "文件正被其他程序写入";
    case EMFILE:
    case ENFILE: return "打开的文件太多";
    case ENOMEM: return "内存不够";
    // EWOULDBLOCK has the same value on Linux, so it cannot get a case of its own.
    case EAGAIN: return "系统资源暂时不够";
    case EIO: return "读写磁盘时出错";
    case EBUSY: return "文件或设备正忙";
    default: return "系统错误（错误码 " + std::to_string(error) + "）";
  }
}
