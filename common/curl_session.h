// One HTTP GET over libcurl as the suite makes them (whiteboard page downloads, upgrade archives):
// the request headers "Accept: */*", "Cache-Control: no-cache" and "Pragma: no-cache", the user agent
// "Agent<tick count>", no signals, a connect time-out, a low-speed abort and a size limit. The
// caller sets its body callback, runs the handle (alone or in a multi handle) and reads the answer.
// A library of its own beside common, so that only its two users link libcurl.
#pragma once
#include <curl/curl.h>

#include <cstdint>
#include <string>

struct CurlSessionLimits {
  const char* protocols = "http";  // libcurl's protocol list; followed redirects keep to it
  long maxRedirects = 0;           // 0: redirects are not followed (the caller looks at them)
  long connectTimeoutMs = 15000;
  long lowSpeedBytes = 1;          // fewer bytes a second than this ...
  long lowSpeedSeconds = 30;       // ... for this long ends the transfer
  uint64_t maxBytes = 0;           // the largest body; 0: no limit
};

// Starts libcurl once per process; false when it did not start.
bool CurlGlobalStart();

class CCurlSession {
 public:
  CCurlSession(const std::string& url, const CurlSessionLimits& limits);
  CCurlSession(const CCurlSession&) = delete;
  CCurlSession& operator=(const CCurlSession&) = delete;
  ~CCurlSession();  // remove the handle from a multi handle first

  // The easy handle; null when libcurl did not start.
  CURL* Easy() const { return m_easy; }
  long Status() const;            // the final response's status; 0 before one
  int64_t ContentLength() const;  // -1: none announced
  std::string RedirectUrl() const;  // where a redirect not followed points; empty when none

 private:
  CURL* m_easy = nullptr;
  curl_slist* m_headers = nullptr;
};
