/*
 * Builds Chinese text for the user from a list of refused settings, and gives an empty string when
 * nothing applies.
 */
#include "ini_value_problem.h"

std::string DescribeIniProblems(const std::vector<IniValueProblem>& problems) {
  if (problems.empty()) return {};
  std::string text = "配置文件 " + problems.front().file + " 中有无法使用的值，已改用默认值：";
  for (const IniValueProblem& p : problems)
    text += "\n[" + p.section + "] " + p.key + "=" + p.value + " 不可用（应为" + p.expected + "），现用 " + p.kept;
  return text + "\n请在该文件中改正这些值。";
}

std::string PortSettingNote(const std::vector<IniValueProblem>& problems, const std::string& key) {
  // Matches on the key alone; the section is not compared, and the first match wins.
  for (const IniValueProblem& p : problems) {
    if (p.key != key) continue;
    return "配置文件 " + p.file + " 中 [" + p.section + "] " + key + "=" + p.value + " 不是端口号，连接用的是默认端口 " +
           p.kept + "；请在该文件中改正 " + key + "。";
  }
  return {};
}
