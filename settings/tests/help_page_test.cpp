// The help page VSD.htm in every language of the text resource file, with the topics the settings program
// opens it at: "Voice Tag", "phone", the text of "SIM", "program" and "Main_Contents".
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vsd {
namespace {

std::string ReadSource(const std::string& relative) {
    std::ifstream in(std::string(VSD_SOURCE_DIR) + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each language section of the text resource file ("0x09") with its SIM text.
// Every value of `attribute="..."` in the page.
std::vector<std::string> Values(const std::string& page, const std::string& attribute) {
    std::vector<std::string> values;
    const std::string start = attribute + "=\"";
    for (std::size_t at = page.find(start); at != std::string::npos; at = page.find(start, at + 1)) {
        const std::size_t from = at + start.size();
        values.push_back(page.substr(from, page.find('"', from) - from));
    }
    return values;
}

std::map<std::string, std::string> SimTextByLanguage() {
    std::map<std::string, std::string> languages;
    std::istringstream lines(ReadSource("engine/resources/Halvo_COM.ini.txt"));
    std::string line, section;
    while (std::getline(lines, line)) {
        if (line.starts_with("[0x"))
            section = line.substr(1, line.find(']') - 1);
        else if (line.starts_with("SIM=") && !section.empty())
            languages[section] = line.substr(4);
    }
    return languages;
}

TEST(HelpPage, EveryLanguageHasEveryTopic) {
    const auto languages = SimTextByLanguage();
    ASSERT_GE(languages.size(), 3u);
    for (const auto& [section, sim] : languages) {
        char name[32];
        std::snprintf(name, sizeof name, "VSD_04%s.htm", section.substr(2).c_str());
        std::string page_name = name;
        for (char& c : page_name) {
            if (c >= 'a' && c <= 'f')
                c = static_cast<char>(c - 'a' + 'A');
        }
        SCOPED_TRACE(page_name);
        const std::string page = ReadSource("service/resources/" + page_name);
        ASSERT_FALSE(page.empty());
        const std::vector<std::string> names = Values(page, "name");
        const std::set<std::string> anchors(names.begin(), names.end());
        for (const std::string topic : {"Voice Tag", "phone", "program", "Main_Contents", sim.c_str()})
            EXPECT_TRUE(anchors.contains(topic)) << topic;
        for (const std::string& link : Values(page, "href"))
            EXPECT_TRUE(link.starts_with("#") && anchors.contains(link.substr(1)))
                << "a link to no topic: " << link;
    }
}

}  // namespace
}  // namespace vsd
