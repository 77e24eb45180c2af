/*
 * Checks the tool's --json output with a second, independent reader: Python parses each line and
 * reports the keys with their types. The tests compare that summary, so they fix the names and
 * types but leave values that differ between machines open. Where the values are known, the raw
 * text is compared as well.
 */
#include "tool_run.h"

#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nimbal::test::runTool;
using nimbal::test::sandbox;

// Each line of `text` read by Python's json module, as "key:type" pairs in
// key order, one line per object; "invalid" for a line that is no object.
std::string readByPython(const std::string& text) {
    const std::string file = nimbal::test::freshFolder("json") + "/lines";
    nimbal::test::writeFile(file, text);
    // The file's path arrives as sys.argv[1]. A JSON string is reported as str, true and false as
    // bool, a whole number as int and null as NoneType.
    const char* const script = R"(
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    try:
        value = json.loads(line)
    except ValueError:
        print("invalid")
        continue
    if not isinstance(value, dict):
        print("invalid")
        continue
    print(" ".join(k + ":" + type(v).__name__ for k, v in sorted(value.items())))
)";
    std::string output;
    EXPECT_EQ(nimbal::test::runCommand({"/usr/bin/python3", "-c", script, file}, &output), 0);
    return output;
}

TEST(JsonOutput, InfoIsOneObjectWithSnakeCaseKeys) {
    const auto run = runTool({"info", "--json", "--path", sandbox().folder});
    ASSERT_EQ(run.status, 0) << run.errors;
    // Keys come sorted, so the order in which the tool prints them is not tested. is_64_bit stands
    // before is_admin because digits sort before letters.
    EXPECT_EQ(readByPython(run.output),
              "application_support:str case_sensitive:bool is_64_bit:bool is_admin:bool "
              "is_root:bool os_version:str volume:str volume_name:str\n");
}

TEST(JsonOutput, LocationsMissingAreNullAndTheCommandFails) {
    const std::string root = nimbal::test::freshFolder("json-root");
    const auto found = runTool({"--root", root, "locations", "--json"});
    ASSERT_EQ(found.status, 0) << found.errors;
    EXPECT_EQ(readByPython(found.output),
              "application_name:str applications:str kvn_install:str self_path:str "
              "system_application_support:str trq:str usf:str usf_parent:str\n");
    // A file where the Library folder belongs: what lies below it is missing.
    const std::string blocked = nimbal::test::freshFolder("json-blocked");
    // A plain file cannot hold folders, so nothing below Library can exist or be made, even by
    // root.
    nimbal::test::writeFile(blocked + "/Library", "");
    const auto missing = runTool({"--root", blocked, "locations", "--json"});
    EXPECT_EQ(missing.status, 1);
    // Failure still prints the object: the key stays and its value is null, besides the status 1.
    EXPECT_NE(readByPython(missing.output).find("trq:NoneType"), std::string::npos)
        << missing.output;
}

TEST(JsonOutput, LockTestTellsTheIdAndWhetherItIsLocked) {
    const auto run = runTool({"lock", "test", "93", "--json"});
    ASSERT_EQ(run.status, 0) << run.errors;
    // The exact text fixes the order and spacing; the check after it confirms that this text is
    // valid JSON.
    EXPECT_EQ(run.output, "{\"id\":93,\"locked\":false}\n");
    EXPECT_EQ(readByPython(run.output), "id:int locked:bool\n");
}

} // namespace
