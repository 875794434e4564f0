// The fake presence service's script as a JSON file (groups.json is an example):
// {"users": [{"id": 1, "name": "alice", "password": "pw"}],
//  "groups": [{"id": 100, "name": "Room", "topic": "Weekly",
//              "members": [{"id": 1, "name": "alice", "status": 0, "role": 1}]}],
//  "login": "normal" | "silence" | "close" | {"result": 1} | {"result": 0, "length": 40},
//  "loginTimeoutMs": 20000,
//  "flood": {"groups": 2000, "texts": 300, "invitations": 1500, "inviters": 600}}
// With "flood" the service is a hostile one: every user gets that flood right after his sign-in.
#include <fstream>
#include <nlohmann/json.hpp>

#include "fake_presence.h"

namespace fakepresence {

namespace {

template <typename T>
void Take(const nlohmann::json& j, const char* key, T& out) {
  if (j.contains(key)) out = j.at(key).get<T>();
}

LoginAnswer ReadLoginAnswer(const nlohmann::json& j) {
  LoginAnswer answer;
  if (j.is_string()) {
    const std::string kind = j.get<std::string>();
    if (kind == "normal") answer.kind = LoginAnswer::Normal;
    else if (kind == "silence") answer.kind = LoginAnswer::Silence;
    else if (kind == "close") answer.kind = LoginAnswer::Close;
    else throw std::runtime_error("login must be normal, silence, close or {\"result\": N, \"length\": L}");
    return answer;
  }
  answer.kind = LoginAnswer::Reply;
  Take(j, "result", answer.result);
  answer.length = answer.result == 0 ? 39 : 2;
  Take(j, "length", answer.length);
  if (answer.length > 10240) throw std::runtime_error("login length above 10240");
  return answer;
}

}  // namespace

bool LoadScript(const std::string& path, Script& script, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  try {
    nlohmann::json j = nlohmann::json::parse(in);
    for (const auto& u : j.value("users", nlohmann::json::array())) {
      User user;
      Take(u, "id", user.id);
      Take(u, "name", user.name);
      Take(u, "password", user.password);
      script.users.push_back(user);
    }
    for (const auto& g : j.value("groups", nlohmann::json::array())) {
      Group group;
      Take(g, "id", group.id);
      Take(g, "name", group.name);
      Take(g, "topic", group.topic);
      for (const auto& m : g.value("members", nlohmann::json::array())) {
        Member member;
        Take(m, "id", member.id);
        Take(m, "name", member.name);
        Take(m, "status", member.status);
        Take(m, "role", member.role);
        group.members.push_back(member);
      }
      script.groups.push_back(group);
    }
    if (j.contains("login")) script.login = ReadLoginAnswer(j["login"]);
    Take(j, "loginTimeoutMs", script.loginTimeoutMs);
    if (j.contains("flood")) {
      const nlohmann::json& f = j["flood"];
      Take(f, "groups", script.flood.groups);
      Take(f, "texts", script.flood.texts);
      Take(f, "invitations", script.flood.invitations);
      Take(f, "inviters", script.flood.inviters);
    }
  } catch (const std::exception& e) {
    error = path + ": " + e.what();
    return false;
  }
  return true;
}

}  // namespace fakepresence
