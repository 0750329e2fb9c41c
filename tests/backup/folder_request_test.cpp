/*
 * Checks read_folder_archive_request by parsing JSON text, reading it into a FolderArchiveRequest,
 * and writing the result back through canonical as one positional array, or as "error: " plus the
 * reader's message. Each table pairs an input with the exact text it must give, so a single string
 * comparison checks both the values accepted and the wording of each failure. Requests come in an
 * object shape with named keys and an array shape with positional elements, and the two may be
 * mixed at any level. The expected texts use the array shape, which the last test also feeds back
 * in as input.
 */
#include <gtest/gtest.h>

#include "src/backup/folder_request.hpp"

namespace kelm::backup {
namespace {

using shell::Json;

// The record written back in one canonical JSON form, absent texts as "<none>".
Json canonical(const FolderArchiveRequest& r) {
    Json apps = Json::array();
    for (const auto& a : r.applications) {
        Json files = Json::array();
        for (const auto& f : a.files) {
            // Each file becomes a three-element array of stored path, destination name and
            // other-folder flag. A file given without in_other_folder therefore prints false.
            files.push_back({f.source_stored_path, f.dest_filename, f.in_other_folder});
        }
        apps.push_back({a.folder_name, a.details_txt, a.job_description_txt.value_or("<none>"),
                        a.notes_txt.value_or("<none>"), files});
    }
    // The top level is written in the same order the array shape reads: dest_dir, date_suffix,
    // applications. That order is why an accepted canonical text reads back to itself, as
    // `["/d","s",[]]` does.
    return {r.dest_dir, r.date_suffix, apps};
}

// Only the reader's failures are turned into text here. Every case therefore supplies well-formed
// JSON.
std::string read(const std::string& json_text) {
    auto request = read_folder_archive_request(Json::parse(json_text));
    // The result holds either a request or an error text, and only the request is written in
    // canonical form.
    return request ? canonical(*request).dump() : "error: " + request.error();
}

// Raw literals keep each table a plain array of input and expected-text pairs.
struct Case {
    const char* request;
    const char* outcome;
};

// An application and a request around it, in the object shape.
std::string with_app(const std::string& app) {
    // The fixed dest_dir "/d" and date_suffix "2024-05-01" are why every expected text in the
    // field test begins with those two values.
    return R"({"dest_dir":"/d","date_suffix":"2024-05-01","applications":[)" + app + "]}";
}

// Covers unknown keys of any type being ignored, and key names matching by case ("Dest_dir" counts
// as absent). It also covers a missing dest_dir being named even when applications is missing too,
// and wrong types at each level.
TEST(FolderRequest, ObjectShapeDefaultsAndFieldTypes) {
    const Case cases[] = {
        {R"({"dest_dir":"/d","date_suffix":"s","applications":[]})", R"(["/d","s",[]])"},
        {R"({"dest_dir":"/d","date_suffix":"s","applications":[],"extra":{"x":1},"z":null,"n":5})",
         R"(["/d","s",[]])"},
        {"null", "error: invalid type: null, expected struct FolderArchiveRequest"},
        {"\"x\"", "error: invalid type: string \"x\", expected struct FolderArchiveRequest"},
        {"{}", "error: missing field `dest_dir`"},
        {R"({"date_suffix":"s","applications":[]})", "error: missing field `dest_dir`"},
        {R"({"Dest_dir":"/d","date_suffix":"s","applications":[]})",
         "error: missing field `dest_dir`"},
        {R"({"dest_dir":"/d","applications":[]})", "error: missing field `date_suffix`"},
        // `applications` sorts before `dest_dir`, so its failure is the one met.
        {R"({"dest_dir":5,"date_suffix":"s","applications":"x"})",
         "error: invalid type: string \"x\", expected a sequence"},
        {R"({"dest_dir":5,"date_suffix":"s","applications":[]})",
         "error: invalid type: integer `5`, expected a string"},
        {R"({"dest_dir":"/d","date_suffix":1.5,"applications":[]})",
         "error: invalid type: floating point `1.5`, expected a string"},
        {R"({"dest_dir":"/d","date_suffix":"s","applications":null})",
         "error: invalid type: null, expected a sequence"},
        {R"({"dest_dir":"/d","date_suffix":"s","applications":[7]})",
         "error: invalid type: integer `7`, expected struct FolderApplicationSpec"},
    };
    // Streaming the input labels whichever case fails.
    for (const auto& c : cases) EXPECT_EQ(read(c.request), c.outcome) << c.request;
}

TEST(FolderRequest, ApplicationAndFileFields) {
    const Case cases[] = {
        {R"({"folder_name":"A","details_txt":"d"})",
         R"(["/d","2024-05-01",[["A","d","<none>","<none>",[]]]])"},
        {R"({"folder_name":"A","details_txt":"d","job_description_txt":null,"notes_txt":""})",
         R"(["/d","2024-05-01",[["A","d","<none>","",[]]]])"},
        {R"({"folder_name":"A","details_txt":"d","files":null})",
         "error: invalid type: null, expected a sequence"},
        {R"({"folder_name":"A","details_txt":"d","notes_txt":false})",
         "error: invalid type: boolean `false`, expected a string"},
        {R"({"folder_name":"A"})", "error: missing field `details_txt`"},
        {R"({"folder_name":"A","details_txt":"d","files":[{"source_stored_path":"1/x","dest_filename":"x"}]})",
         R"(["/d","2024-05-01",[["A","d","<none>","<none>",[["1/x","x",false]]]]])"},
        {R"({"folder_name":"A","details_txt":"d","files":[{"source_stored_path":"1/x","dest_filename":"x","in_other_folder":true}]})",
         R"(["/d","2024-05-01",[["A","d","<none>","<none>",[["1/x","x",true]]]]])"},
        {R"({"folder_name":"A","details_txt":"d","files":[{"source_stored_path":"1/x","dest_filename":"x","in_other_folder":null}]})",
         "error: invalid type: null, expected a boolean"},
        {R"({"folder_name":"A","details_txt":"d","files":[{"source_stored_path":"1/x","dest_filename":"x","in_other_folder":"true"}]})",
         "error: invalid type: string \"true\", expected a boolean"},
        {R"({"folder_name":"A","details_txt":"d","files":[7]})",
         "error: invalid type: integer `7`, expected struct FolderFileSpec"},
        {R"({"folder_name":"A","details_txt":"d","files":[{"dest_filename":"x"}]})",
         "error: missing field `source_stored_path`"},
    };
    // Each case is a single application wrapped into a full request.
    for (const auto& c : cases) EXPECT_EQ(read(with_app(c.request)), c.outcome) << c.request;
}

// A short array reports the struct's full element count: 3 for the request and the file, 5 for an
// application. A long one reports "fewer elements". Trailing optional elements may be left off, so
// ["A","d"] reads with both texts absent and no files.
TEST(FolderRequest, ArrayShapeLengths) {
    const Case cases[] = {
        {R"(["/d","s",[]])", R"(["/d","s",[]])"},
        {R"(["/d","s"])",
         "error: invalid length 2, expected struct FolderArchiveRequest with 3 elements"},
        {R"([])", "error: invalid length 0, expected struct FolderArchiveRequest with 3 elements"},
        {R"(["/d","s",[],[]])", "error: invalid length 4, expected fewer elements in array"},
        // An element that fails is reported before the surplus length.
        {R"(["/d",1,[],[]])", "error: invalid type: integer `1`, expected a string"},
        {R"(["/d","s",[["A","d"]]])", R"(["/d","s",[["A","d","<none>","<none>",[]]]])"},
        {R"(["/d","s",[["A"]]])",
         "error: invalid length 1, expected struct FolderApplicationSpec with 5 elements"},
        {R"(["/d","s",[["A","d",null,"n"]]])", R"(["/d","s",[["A","d","<none>","n",[]]]])"},
        {R"(["/d","s",[["A","d",null,null,[["1/x","x"]]]]])",
         R"(["/d","s",[["A","d","<none>","<none>",[["1/x","x",false]]]]])"},
        {R"(["/d","s",[["A","d",null,null,[["1/x","x",true]],1]]])",
         "error: invalid length 6, expected fewer elements in array"},
        {R"(["/d","s",[["A","d",null,null,[["1/x"]]]]])",
         "error: invalid length 1, expected struct FolderFileSpec with 3 elements"},
        {R"(["/d","s",[["A","d",null,null,[["1/x","x",true,4]]]]])",
         "error: invalid length 4, expected fewer elements in array"},
        // Shapes are chosen per value.
        {R"(["/d","s",[{"folder_name":"A","details_txt":"d","files":[["1/x","x",true]]}]])",
         R"(["/d","s",[["A","d","<none>","<none>",[["1/x","x",true]]]]])"},
        {R"({"dest_dir":"/d","date_suffix":"s","applications":[["A","d"]]})",
         R"(["/d","s",[["A","d","<none>","<none>",[]]]])"},
    };
    // The same read path serves both shapes, so one loop covers them.
    for (const auto& c : cases) EXPECT_EQ(read(c.request), c.outcome) << c.request;
}

}  // namespace
}  // namespace kelm::backup
