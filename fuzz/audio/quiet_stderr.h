// Speex reports a corrupt stream with fprintf(stderr, ...); bad streams are what the audio entries
// feed it, so the stream points at /dev/null while one input runs. Sanitizer reports and the
// driver's failure report write to descriptor 2 directly and still show.
#pragma once
#include <cstdio>

class CQuietStderr {
 public:
  CQuietStderr() : m_saved(stderr) {
    static FILE* const null = std::fopen("/dev/null", "w");
    if (null) stderr = null;
  }
  ~CQuietStderr() { stderr = m_saved; }
  CQuietStderr(const CQuietStderr&) = delete;
  CQuietStderr& operator=(const CQuietStderr&) = delete;

 private:
  FILE* m_saved;
};
