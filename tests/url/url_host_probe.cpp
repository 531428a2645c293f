// Reads one JSON string a line from standard input, each a URL, and answers on standard output,
// one JSON object a line, how the shell's parser reads it: {"hostname": ...} or
// {"failure": reason}. A line that is no JSON string ends the program with status 2.

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "js_json.hpp"
#include "url/url.hpp"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    auto input = velmo::url::testing::parse_json_as_javascript(line);
    if (!input || !input->is_string()) {
      std::cerr << "not a JSON string: " << line << "\n";
      return 2;
    }
    auto url = velmo::url::parse(input->get<std::string>());
    nlohmann::json answer = url ? nlohmann::json{{"hostname", url->hostname()}}
                                : nlohmann::json{{"failure", url.error()}};
    std::cout << answer.dump() << "\n" << std::flush;
  }
  return 0;
}
