/*
 * Reads the folder-export request from JSON into FolderArchiveRequest and the records it nests.
 * Each public reader gives a static table of field name, required flag and reader to read_record,
 * which fills a value-initialized record from an object or an array. Lists of nested records go
 * through read_list with the nested reader. So one failing file spec fails its application, and
 * that fails the whole request, with the error text passed up unchanged.
 */
#include "folder_request.hpp"

#include <array>

#include "platform/text/text.hpp"

namespace kelm::backup {

namespace {

using shell::Json;
using Reading = std::expected<void, std::string>;

// One entry of a record's field table. A captureless lambda converts to this function pointer,
// which lets the tables be static constexpr.
template <class Record>
struct Field {
    std::string_view name;
    bool required;
    Reading (*read)(const Json& value, Record& into);
};

template <class Record, std::size_t N>
std::expected<Record, std::string> read_record(const Json& value, std::string_view name,
                                               const std::array<Field<Record>, N>& fields) {
    // The type name used in the length and type errors, e.g. "struct FolderFileSpec".
    const std::string expected = text::fill("struct {}", name);
    // Fields that are absent keep the values the record starts with: empty texts, empty lists,
    // nullopt and in_other_folder false.
    Record record{};
    if (value.is_object()) {
        std::array<bool, N> present{};
        // The object keeps its keys in ascending byte order.
        for (const auto& [key, item] : value.items()) {
            // A key that no field names is passed over without an error. A failing field read
            // stops everything, so the error reported is that of the failing key that comes first
            // in byte order.
            for (std::size_t i = 0; i < N; ++i) {
                if (fields[i].name != key) continue;
                if (auto read = fields[i].read(item, record); !read) {
                    return std::unexpected(read.error());
                }
                present[i] = true;
                break;
            }
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (fields[i].required && !present[i]) {
                return std::unexpected(text::fill("missing field `{}`", fields[i].name));
            }
        }
        return record;
    }
    if (value.is_array()) {
        // Elements are read in field order, up to the shorter of the two lengths. A read error
        // among them is reported before any length error below.
        for (std::size_t i = 0; i < N && i < value.size(); ++i) {
            if (auto read = fields[i].read(value[i], record); !read) {
                return std::unexpected(read.error());
            }
        }
        // Only the first missing field decides. For FolderFileSpec, ["a","b"] passes with
        // in_other_folder left false. ["a"] fails because dest_filename is required, giving
        // "invalid length 1, expected struct FolderFileSpec with 3 elements".
        if (value.size() < N && fields[value.size()].required) {
            return std::unexpected(text::fill("invalid length {}, expected {} with {} elements",
                                              value.size(), expected, N));
        }
        if (value.size() > N) {
            return std::unexpected(
                text::fill("invalid length {}, expected fewer elements in array", value.size()));
        }
        return record;
    }
    // Anything else, a string or a number say, is reported as the wrong type for the record.
    return std::unexpected(shell::invalid_type(value, expected));
}

Reading read_text(const Json& value, std::string& into) {
    if (!value.is_string()) return std::unexpected(shell::invalid_type(value, "a string"));
    into = value.get<std::string>();
    return {};
}

Reading read_optional_text(const Json& value, std::optional<std::string>& into) {
    // A JSON null is read as absent; any other value must be a string.
    if (value.is_null()) {
        into.reset();
        return {};
    }
    into.emplace();
    return read_text(value, *into);
}

Reading read_bool(const Json& value, bool& into) {
    if (!value.is_boolean()) return std::unexpected(shell::invalid_type(value, "a boolean"));
    into = value.get<bool>();
    return {};
}

template <class Item, std::expected<Item, std::string> (*read_item)(const Json&)>
Reading read_list(const Json& value, std::vector<Item>& into) {
    if (!value.is_array()) return std::unexpected(shell::invalid_type(value, "a sequence"));
    // Clearing first means the list holds only this array's items. The first element that fails
    // ends the read with that element's error.
    into.clear();
    into.reserve(value.size());
    for (const Json& element : value) {
        auto item = read_item(element);
        if (!item) return std::unexpected(item.error());
        into.push_back(std::move(*item));
    }
    return {};
}

}  // namespace

std::expected<FolderFileSpec, std::string> read_folder_file_spec(const Json& value) {
    using R = FolderFileSpec;
    static constexpr std::array<Field<R>, 3> fields{{
        {"source_stored_path", true,
         [](const Json& v, R& r) { return read_text(v, r.source_stored_path); }},
        {"dest_filename", true, [](const Json& v, R& r) { return read_text(v, r.dest_filename); }},
        {"in_other_folder", false,
         [](const Json& v, R& r) { return read_bool(v, r.in_other_folder); }},
    }};
    return read_record(value, "FolderFileSpec", fields);
}

std::expected<FolderApplicationSpec, std::string> read_folder_application_spec(const Json& value) {
    using R = FolderApplicationSpec;
    static constexpr std::array<Field<R>, 5> fields{{
        {"folder_name", true, [](const Json& v, R& r) { return read_text(v, r.folder_name); }},
        {"details_txt", true, [](const Json& v, R& r) { return read_text(v, r.details_txt); }},
        {"job_description_txt", false,
         [](const Json& v, R& r) { return read_optional_text(v, r.job_description_txt); }},
        {"notes_txt", false,
         [](const Json& v, R& r) { return read_optional_text(v, r.notes_txt); }},
        {"files", false,
         [](const Json& v, R& r) {
             return read_list<FolderFileSpec, read_folder_file_spec>(v, r.files);
         }},
    }};
    return read_record(value, "FolderApplicationSpec", fields);
}

std::expected<FolderArchiveRequest, std::string> read_folder_archive_request(const Json& value) {
    using R = FolderArchiveRequest;
    static constexpr std::array<Field<R>, 3> fields{{
        {"dest_dir", true, [](const Json& v, R& r) { return read_text(v, r.dest_dir); }},
        {"date_suffix", true, [](const Json& v, R& r) { return read_text(v, r.date_suffix); }},
        {"applications", true,
         [](const Json& v, R& r) {
             return read_list<FolderApplicationSpec, read_folder_application_spec>(v,
                                                                                   r.applications);
         }},
    }};
    return read_record(value, "FolderArchiveRequest", fields);
}

}  // namespace kelm::backup
