/*
 * Wraps one sd-bus connection and turns requests to the rtkit service into plain return values.
 * Connect opens the bus and sets a timeout for the calls made later; the object then owns the
 * connection until its destructor flushes and closes it. The limit getters go through Property and
 * answer a failed read with a value that means "not known", while the two grant calls pass the
 * service's refusal back as text.
 */
#include "rtkit_client.h"

#include <systemd/sd-bus.h>

#include <cstring>

namespace {
constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kPath = "/org/freedesktop/RealtimeKit1";
constexpr const char* kInterface = "org.freedesktop.RealtimeKit1";

std::string Reason(const sd_bus_error& e, int r) {
  // A D-Bus error names the refusal more exactly than an errno, so it wins when set. Otherwise r
  // must be negative, because its sign is flipped for strerror.
  if (sd_bus_error_is_set(&e)) return std::string(e.name) + (e.message ? std::string(": ") + e.message : "");
  return std::strerror(-r);
}
}  // namespace

std::unique_ptr<CRtkitClient> CRtkitClient::Connect(const std::string& address, std::string* error) {
  sd_bus* bus = nullptr;
  int r = 0;
  if (address.empty()) {
    r = sd_bus_open_system(&bus);
  } else if ((r = sd_bus_new(&bus)) >= 0) {
    // Address and bus-client mode must be set before the start: client mode makes sd-bus send the
    // Hello a message bus expects first.
    if ((r = sd_bus_set_address(bus, address.c_str())) >= 0 && (r = sd_bus_set_bus_client(bus, 1)) >= 0)
      r = sd_bus_start(bus);
  }
  if (r < 0) {
    if (error) *error = std::string("no D-Bus system bus (") + std::strerror(-r) + ")";
    // bus can still be null here, which sd_bus_unref accepts.
    sd_bus_unref(bus);
    return nullptr;
  }
  sd_bus_set_method_call_timeout(bus, kCallTimeoutUs);
  return std::unique_ptr<CRtkitClient>(new CRtkitClient(bus));
}

CRtkitClient::~CRtkitClient() { sd_bus_flush_close_unref(m_bus); }

bool CRtkitClient::Property(const char* name, char signature, long long* value) {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  int r;
  if (signature == 'i') {
    // sd-bus writes through this pointer, so the variable's width must match the type: 32 bits for
    // 'i', 64 for 'x'.
    int32_t v = 0;
    r = sd_bus_get_property_trivial(m_bus, kService, kPath, kInterface, name, &e, 'i', &v);
    *value = v;
  } else {
    int64_t v = 0;
    r = sd_bus_get_property_trivial(m_bus, kService, kPath, kInterface, name, &e, 'x', &v);
    *value = v;
  }
  sd_bus_error_free(&e);
  return r >= 0;
}

int CRtkitClient::MaxRealtimePriority() {
  long long v = 0;
  return Property("MaxRealtimePriority", 'i', &v) ? int(v) : -1;
}

int CRtkitClient::MinNiceLevel() {
  long long v = 0;
  return Property("MinNiceLevel", 'i', &v) ? int(v) : 0;
}

long long CRtkitClient::RealtimeTimeLimitUs() {
  long long v = 0;
  return Property("RTTimeUSecMax", 'x', &v) ? v : -1;
}

bool CRtkitClient::MakeThreadRealtime(uint64_t tid, uint32_t priority, std::string* error) {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  const int r = sd_bus_call_method(m_bus, kService, kPath, kInterface, "MakeThreadRealtime", &e, nullptr, "tu", tid,
                                   priority);
  // Reason copies the texts, so it has to run before the error is freed.
  if (r < 0 && error) *error = Reason(e, r);
  sd_bus_error_free(&e);
  return r >= 0;
}

bool CRtkitClient::MakeThreadHighPriority(uint64_t tid, int32_t nice, std::string* error) {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  const int r = sd_bus_call_method(m_bus, kService, kPath, kInterface, "MakeThreadHighPriority", &e, nullptr, "ti", tid,
                                   nice);
  if (r < 0 && error) *error = Reason(e, r);
  sd_bus_error_free(&e);
  return r >= 0;
}
