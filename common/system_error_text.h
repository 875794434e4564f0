// What a failed system call means, in the user's words: one Chinese phrase per errno value a
// program meets when it reads, writes or starts a file ("没有访问权限", "磁盘空间不够"), for the
// texts the user reads. The log keeps the system's own text (strerror) beside it.
#pragma once
#include <string>

// The phrase for `error` (an errno value); an unknown value gives "系统错误（错误码 N）".
std::string SystemErrorText(int error);
