/*
 * Prepares a libcurl easy handle for one request and reads the answer's details from it; the
 * transfer itself is run by the caller through Easy(). The constructor starts libcurl if needed,
 * then sets headers, redirects, time-outs and limits. If the start or the handle fails, m_easy
 * stays null and the getters return their defaults: 0, -1 or an empty string.
 */
#include "curl_session.h"

#include <cstdio>
#include <mutex>

#include "win32_time.h"

bool CurlGlobalStart() {
  static std::once_flag once;
  // Holds the result of the single start attempt; a failure is remembered and not tried again.
  static CURLcode started = CURLE_FAILED_INIT;
  std::call_once(once, [] { started = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return started == CURLE_OK;
}

CCurlSession::CCurlSession(const std::string& url, const CurlSessionLimits& limits) {
  if (!CurlGlobalStart()) return;
  m_easy = curl_easy_init();
  if (!m_easy) return;
  char agent[32];
  std::snprintf(agent, sizeof(agent), "Agent%lu", static_cast<unsigned long>(GetTickCount()));
  m_headers = curl_slist_append(nullptr, "Accept: */*");
  m_headers = curl_slist_append(m_headers, "Cache-Control: no-cache");
  m_headers = curl_slist_append(m_headers, "Pragma: no-cache");
  curl_easy_setopt(m_easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
  curl_easy_setopt(m_easy, CURLOPT_USERAGENT, agent);  // libcurl keeps its own copy
  curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, limits.protocols);
  if (limits.maxRedirects > 0) {
    curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, limits.protocols);
    curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(m_easy, CURLOPT_MAXREDIRS, limits.maxRedirects);
  } else {
    curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 0L);
  }
  curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
  curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
  curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
  if (limits.maxBytes > 0)
    curl_easy_setopt(m_easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
}

CCurlSession::~CCurlSession() {
  // The handle goes first: libcurl does not copy the header list, so the list has to outlive the
  // handle that refers to it.
  if (m_easy) curl_easy_cleanup(m_easy);
  curl_slist_free_all(m_headers);
}

long CCurlSession::Status() const {
  long status = 0;
  if (m_easy) curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

int64_t CCurlSession::ContentLength() const {
  curl_off_t length = -1;
  if (m_easy) curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return static_cast<int64_t>(length);
}

std::string CCurlSession::RedirectUrl() const {
  char* location = nullptr;
  if (m_easy) curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_URL, &location);
  // The text belongs to the handle and goes with it, so the caller gets a copy.
  return location ? location : "";
}
