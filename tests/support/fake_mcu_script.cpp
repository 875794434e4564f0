// The fake server's script as a JSON file, for manual runs:
// {"version": "2.0.0", "chairman": "alice", "meetingMode": 2, "locked": false, "knock": "chair",
//  "rooms": [{"id": 1, "name": "Room", "max": 16, "online": 0}],
//  "members": [{"id": 7, "name": "bob", "role": 2}], "passwords": {"alice": "pw"}, ...}
#include <fstream>
#include <nlohmann/json.hpp>

#include "fake_mcu.h"

namespace fakemcu {

namespace {

// A missing key leaves out untouched, so whatever value it already had stands. A key that is
// present with the wrong kind of value makes get throw.
template <typename T>
void Take(const nlohmann::json& j, const char* key, T& out) {
  if (j.contains(key)) out = j.at(key).get<T>();
}

}  // namespace

// Values go straight into script as they are read, so a failure part way keeps what was stored
// before it. Passwords and roles overwrite by key, while rooms and members are appended to those
// already there. Keys that are not looked for are ignored.
bool LoadScript(const std::string& path, Script& script, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  try {
    nlohmann::json j = nlohmann::json::parse(in);
    Take(j, "version", script.version);
    Take(j, "versionStatus", script.versionStatus);
    Take(j, "roomListStatus", script.roomListStatus);
    Take(j, "loginStatus", script.loginStatus);
    Take(j, "kickedMinutes", script.kickedMinutes);
    Take(j, "otherServer", script.otherServer);
    Take(j, "meetingMode", script.meetingMode);
    Take(j, "audioPortA", script.audioPortA);
    Take(j, "audioPortB", script.audioPortB);
    Take(j, "firstUserId", script.firstUserId);
    Take(j, "chairman", script.chairman);
    Take(j, "locked", script.locked);
    Take(j, "speakerLimit", script.speakerLimit);
    Take(j, "videoPortBase", script.videoPortBase);
    Take(j, "expelGraceMs", script.expelGraceMs);
    Take(j, "batchMs", script.batchMs);
    Take(j, "keepRecords", script.keepRecords);
    Take(j, "helloTimeoutMs", script.helloTimeoutMs);
    if (j.contains("passwords"))
      for (auto& [k, v] : j["passwords"].items()) script.passwords[k] = v.get<std::string>();
    if (j.contains("roles"))
      for (auto& [k, v] : j["roles"].items()) script.roles[k] = v.get<uint8_t>();
    // An unlisted word throws into the catch below, so a typo fails the load instead of leaving
    // the old mode in place. The match is case-sensitive: "Chair" is refused.
    if (j.contains("knock")) {
      std::string k = j["knock"].get<std::string>();
      if (k == "admit") script.knock = KnockMode::Admit;
      else if (k == "refuse") script.knock = KnockMode::Refuse;
      else if (k == "silent") script.knock = KnockMode::Silent;
      else if (k == "chair") script.knock = KnockMode::Chair;
      else throw std::runtime_error("knock must be admit, refuse, silent or chair");
    }
    // An absent key yields an empty array and adds no rooms. value() also throws when the root is
    // not an object, so a file holding just [] passes the contains checks above and fails here.
    for (const auto& r : j.value("rooms", nlohmann::json::array())) {
      Room room;
      Take(r, "id", room.id);
      Take(r, "name", room.name);
      Take(r, "max", room.maxMembers);
      Take(r, "online", room.online);
      script.rooms.push_back(room);
    }
    for (const auto& m : j.value("members", nlohmann::json::array())) {
      Member member;
      Take(m, "id", member.id);
      Take(m, "name", member.name);
      Take(m, "role", member.role);
      Take(m, "floor", member.floor);
      Take(m, "dataControl", member.dataControl);
      Take(m, "hasAudio", member.hasAudio);
      Take(m, "hasVideo", member.hasVideo);
      Take(m, "deviceCount", member.deviceCount);
      Take(m, "deviceIndex", member.deviceIndex);
      script.members.push_back(member);
    }
  } catch (const std::exception& e) {
    // Parse errors, wrong value types and the knock error all end here and get the path in front.
    error = path + ": " + e.what();
    return false;
  }
  return true;
}

}  // namespace fakemcu
