// The launcher of the headless harness: it opens nothing, and when
// KELM_OPENER_RECORD names a file it appends one JSON line per launch there,
// {"command": "open_url" | "open_path" | "reveal_item_in_dir", "target": ...}.
#include <cstdlib>

#include "launcher.hpp"
#include "platform/fs/fs.hpp"
#include "platform/shell/json.hpp"

namespace kelm::opener {

namespace {

class RecordingLauncher final : public Launcher {
  public:
    std::expected<void, std::string> open_url(const std::string& url) override {
        return record("open_url", url);
    }
    std::expected<void, std::string> open_path(const std::string& path) override {
        return record("open_path", path);
    }
    std::expected<void, std::string> reveal(const std::string& path) override {
        return record("reveal_item_in_dir", path);
    }

  private:
    static std::expected<void, std::string> record(const char* command, const std::string& target) {
        const char* file = std::getenv("KELM_OPENER_RECORD");
        if (!file || !*file) return {};
        std::string line = shell::Json{{"command", command}, {"target", target}}.dump() + "\n";
        // One appending write keeps lines of concurrent launches whole.
        auto appended = fs::append_file(fs::path_from_bytes(file), line);
        if (!appended) return std::unexpected(appended.error().text());
        return {};
    }
};

}  // namespace

std::unique_ptr<Launcher> make_launcher() { return std::make_unique<RecordingLauncher>(); }

}  // namespace kelm::opener
