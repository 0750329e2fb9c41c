// Compresses the entries of an archive on several threads while the archive
// is written, entry after entry and piece after piece in archive order.
//
// One thread opens each entry's file (only now, whatever size it had when
// it was listed) and plans its pieces of `piece_size`, up to the size the
// file has when opened; worker threads each read a piece, take its CRC-32
// while its bytes are fresh in the cache, and deflate it; the writer takes
// the pieces in order with `next`. At most `window` pieces are planned and
// not yet taken, so memory stays bounded whatever the sizes of the entries.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/fs/fs.hpp"

namespace kelm::backup {

// One piece of an entry, compressed.
struct DeflatedPiece {
    std::string data;
    std::uint32_t crc = 0;  // of the piece's input
    std::uint64_t input_size = 0;
    bool last = false;  // the entry's final piece, which ends its stream
};

class DeflatePipeline {
  public:
    static constexpr std::size_t piece_size = 1 << 20;

    DeflatePipeline(int level, unsigned workers);
    // Stops reading and compressing and waits for the threads.
    ~DeflatePipeline();
    DeflatePipeline(const DeflatePipeline&) = delete;
    DeflatePipeline& operator=(const DeflatePipeline&) = delete;

    // Entries, in archive order, before `start`; each answers its index.
    // The bytes must outlive the pipeline. A file's listed size only plans
    // the work: the entry holds what the file has when it is opened.
    std::size_t add_bytes(std::string_view bytes);
    std::size_t add_file(fs::Path path, std::uint64_t listed_size);

    void start();

    // The entry's size as best known before its pieces are taken: its
    // file's size when opened, which the entry holds unless the file shrinks
    // while it is read. Waits until the entry's file is opened, which needs
    // no piece to be taken once every earlier entry's pieces are.
    std::uint64_t expected_size(std::size_t entry);

    // The entry's next piece, once compressed; the failure to open or read
    // its file instead. A failure to open ends the reading of every later
    // entry. Pieces are handed out strictly in archive order.
    fs::IoResult<DeflatedPiece> next(std::size_t entry);
    // Hands a taken piece's data back once written out, so that later pieces
    // are compressed into memory already in use. The data is given up
    // whether it is kept or not: a holder never keeps it by mistake.
    void recycle(std::string data);

  private:
    struct Input {
        std::string_view bytes;
        fs::Path path;
        std::uint64_t size = 0;  // a file's: as listed
        bool is_file = false;
    };
    struct Job;
    // What the planner has found of an entry's size.
    struct Extent {
        bool opened = false;  // or failed: nothing more will be known
        std::uint64_t size_at_open = 0;
    };

    void plan_entries();
    bool plan_entry(std::size_t entry);
    void opened(std::size_t entry, std::uint64_t size);
    void deflate_jobs();
    // Reads the job's piece of its file, or copies its bytes, into `framed`
    // as stored blocks would hold them; answers their count and CRC-32.
    fs::IoResult<std::size_t> take_input(Job& job, std::string& framed, std::uint32_t& crc);
    // A piece's room: one handed back, or a new one.
    std::string take_output();
    bool push(std::unique_ptr<Job> job);

    int level_;
    unsigned workers_;
    std::size_t window_;
    std::vector<Input> inputs_;

    std::mutex lock_;
    std::condition_variable work_added_;
    std::condition_variable piece_ready_;
    std::condition_variable room_made_;
    std::condition_variable extent_known_;
    std::vector<Extent> extents_;
    bool planner_done_ = false;
    std::deque<std::unique_ptr<Job>> in_order_;  // planned, not yet handed out
    std::deque<Job*> to_deflate_;
    std::vector<std::string> spare_outputs_;
    bool stopping_ = false;
    std::vector<std::jthread> threads_;
};

}  // namespace kelm::backup
