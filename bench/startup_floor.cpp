// The floor for start-up: a minimal C++ program that does the least any run
// of nolu-agent does, reading and parsing the same two JSON files
// (~/.nolu_agent/config.txt and env.txt) and printing one line.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

int main() {
    const char* home = std::getenv("HOME");
    const std::string dir = std::string(home != nullptr ? home : "") + "/.nolu_agent/";
    std::size_t keys = 0;
    for (const char* name : {"config.txt", "env.txt"}) {
        std::ifstream in(dir + name, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        keys += nlohmann::ordered_json::parse(text, nullptr, false).size();
    }
    std::printf("floor VERSION: %zu\n", keys);
    return 0;
}
