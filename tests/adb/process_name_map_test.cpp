/*
 * Checks parseProcessList(), which turns a process listing into a map from pid to name: the first
 * column of each line is the key and the last one the value. Header lines and lines with a single
 * column add nothing.
 */
#include "adb/process_name_map.h"

#include <gtest/gtest.h>

namespace driftwell::adb {
namespace {

TEST(ParseProcessList, ReadsPidAndLastColumn) {
    struct Case {
        const char* name;
        std::string_view text;
        ProcessNameMap expected;
    };
    // Some literals are split in two because a hex escape takes all hex digits after it; "42"
    // would otherwise become part of the \xA0 escape.
    const Case cases[] = {
        {"header and two processes",
         "PID NAME\n1 init\n1234 com.example.app\n",
         {{"1", "init"}, {"1234", "com.example.app"}}},
        {"blanks around", "  567   system_server  \n", {{"567", "system_server"}}},
        {"name with blanks takes the last part", "890 name with blanks\n", {{"890", "blanks"}}},
        {"single part ignored", "999\n", {}},
        {"tabs split, CR and no final line feed",
         "12\tzygote\r\n13\t\tsurfaceflinger",
         {{"12", "zygote"}, {"13", "surfaceflinger"}}},
        {"later line for the same pid wins", "7 old\n7 new\n", {{"7", "new"}}},
        {"any line starting with PID is a header", "PIDX foo\n5 bar\n", {{"5", "bar"}}},
        {"empty output", "", {}},
        {"only white space", " \n\t\n\r\n", {}},
        {"unicode spaces trimmed, not split on",
         "\xC2\xA0"
         "42 app\xE3\x80\x80"
         "x\xE2\x80\xA8\n",
         {{"42", "app\xE3\x80\x80"
                 "x"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseProcessList(c.text), c.expected) << c.name;
    }
}

TEST(ParseProcessList, InvalidBytesNeverReadPastTheEnd) {
    // Callers reject such output, but the parser must still stay inside the text.
    const std::string text = "1 a\xC2\n\xE2\x80\n\xFF 3 b\xE3";
    const ProcessNameMap map = parseProcessList(text);
    EXPECT_EQ(map.at("1"), "a\xC2");
    EXPECT_EQ(map.at("\xFF"), "b\xE3");
}

} // namespace
} // namespace driftwell::adb
