/*
 * Runs one planner thread and a pool of workers around a bounded queue of jobs kept in archive
 * order. The planner turns each entry into jobs of up to piece_size bytes and pushes them into
 * in_order_, blocking while window_ jobs wait; workers take them from to_deflate_, read and frame
 * their bytes, compress them with a ChunkDeflater of their own and mark them ready; next hands
 * them to the writer strictly from the front of in_order_. The queues, extents and flags are
 * shared under lock_, with one condition variable per event, and output strings circulate back
 * through recycle and take_output.
 */
#include "deflate_pipeline.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "chunk_deflater.hpp"
#include "platform/fs/file.hpp"

namespace kelm::backup {

// Owned by in_order_ from push until next pops it; a worker holds only a raw pointer, which stays
// valid because next takes a job only once ready is set. The worker changes file, last and failure
// outside the lock, and next reads the job only after seeing ready under lock_.
struct DeflatePipeline::Job {
    std::size_t entry = 0;
    // A file's piece, read by the worker that deflates it; memory input is
    // viewed in place.
    std::shared_ptr<fs::File> file;
    std::uint64_t offset = 0;
    std::size_t wanted = 0;
    std::string_view input;
    bool last = false;
    std::optional<fs::IoError> failure;
    std::exception_ptr crash;
    DeflatedPiece piece;
    bool ready = false;
};

// window_ bounds the jobs planned and not yet taken: with 4 workers it is 2 × 4 + 1 = 9; a workers
// count of 0 is raised to 1.
DeflatePipeline::DeflatePipeline(int level, unsigned workers)
    : level_(level), workers_(std::max(1u, workers)), window_(2 * std::max(1u, workers) + 1) {}

DeflatePipeline::~DeflatePipeline() {
    {
        std::lock_guard guard(lock_);
        // Set under the lock so that no waiter can check its predicate and fall asleep between the
        // change and the notifications below.
        stopping_ = true;
    }
    work_added_.notify_all();
    room_made_.notify_all();
    extent_known_.notify_all();
    threads_.clear();  // joins
}

std::size_t DeflatePipeline::add_bytes(std::string_view bytes) {
    inputs_.push_back({bytes, {}, bytes.size(), false});
    // Memory input's size is known at once, so expected_size never waits for it.
    extents_.push_back({.opened = true, .size_at_open = bytes.size()});
    return inputs_.size() - 1;
}

std::size_t DeflatePipeline::add_file(fs::Path path, std::uint64_t listed_size) {
    inputs_.push_back({{}, std::move(path), listed_size, true});
    extents_.emplace_back();
    return inputs_.size() - 1;
}

void DeflatePipeline::start() {
    // No more workers than pieces: a small archive needs no pool.
    std::uint64_t pieces = 0;
    // Each entry counts at least one piece, even when empty: entries of 0 bytes and 3 MiB make 1 +
    // 3 = 4 pieces, so eight workers start only four threads.
    for (const Input& in : inputs_)
        pieces += std::max<std::uint64_t>(1, (in.size + piece_size - 1) / piece_size);
    const auto workers = static_cast<unsigned>(std::min<std::uint64_t>(workers_, pieces));
    threads_.emplace_back([this] { plan_entries(); });
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { deflate_jobs(); });
}

bool DeflatePipeline::push(std::unique_ptr<Job> job) {
    std::unique_lock guard(lock_);
    // Blocks the planner while window_ jobs wait, which bounds memory; the room_made_ notification
    // in next wakes it.
    room_made_.wait(guard, [&] { return stopping_ || in_order_.size() < window_; });
    if (stopping_) return false;
    // A failure travels in order like a piece, to the entry it belongs to.
    const bool failed = job->failure || job->crash;
    // A failed job needs no worker: it is ready at once, and its entry is marked opened so that
    // expected_size stops waiting; for a file that never got its size, size_at_open stays 0.
    if (failed) {
        job->ready = true;
        extents_[job->entry].opened = true;
    } else {
        to_deflate_.push_back(job.get());
    }
    in_order_.push_back(std::move(job));
    guard.unlock();
    if (failed) {
        extent_known_.notify_all();
        piece_ready_.notify_all();
    } else {
        work_added_.notify_one();
    }
    return true;
}

void DeflatePipeline::plan_entries() {
    std::size_t entry = 0;
    // Entries are planned one after another; plan_entry answers false after a failure or on
    // stopping, and every later entry is then left unplanned.
    try {
        while (entry < inputs_.size() && plan_entry(entry)) ++entry;
    } catch (...) {
        // An exception while planning reaches the writer as a crash job for the entry being
        // planned, rethrown by next.
        auto job = std::make_unique<Job>();
        job->entry = entry;
        job->crash = std::current_exception();
        push(std::move(job));
    }
    {
        std::lock_guard guard(lock_);
        // Lets expected_size answer the listed size for entries that will never be opened.
        planner_done_ = true;
    }
    extent_known_.notify_all();
}

void DeflatePipeline::opened(std::size_t entry, std::uint64_t size) {
    {
        std::lock_guard guard(lock_);
        extents_[entry].opened = true;
        extents_[entry].size_at_open = size;
    }
    extent_known_.notify_all();
}

std::uint64_t DeflatePipeline::expected_size(std::size_t entry) {
    std::unique_lock guard(lock_);
    // With the planner finished or stopping, an entry never opened answers its size as listed.
    extent_known_.wait(guard, [&] { return stopping_ || planner_done_ || extents_[entry].opened; });
    const Extent& extent = extents_[entry];
    return extent.opened ? extent.size_at_open : inputs_[entry].size;
}

bool DeflatePipeline::plan_entry(std::size_t entry) {
    const Input& in = inputs_[entry];
    if (!in.is_file) {
        std::size_t offset = 0;
        for (;;) {
            auto job = std::make_unique<Job>();
            job->entry = entry;
            // substr clamps at the end: 2.5 MiB gives pieces of 1, 1 and 0.5 MiB, the third marked
            // last; empty bytes give one empty last job.
            job->input = in.bytes.substr(offset, piece_size);
            offset += job->input.size();
            job->last = offset == in.bytes.size();
            const bool last = job->last;
            if (!push(std::move(job))) return false;
            if (last) return true;
        }
    }
    // push's answer is not needed: planning of this and every later entry ends either way.
    auto failed = [&](fs::IoError error) {
        auto job = std::make_unique<Job>();
        job->entry = entry;
        job->failure = std::move(error);
        push(std::move(job));
        return false;
    };
    auto regular = fs::File::open_read(in.path);
    if (!regular) return failed(regular.error());
    auto size = regular->size();
    if (!size) return failed(size.error());
    // Pieces are planned up to this size at open, not the listed one.
    opened(entry, *size);
    // Closed once its last piece is read.
    auto file = std::make_shared<fs::File>(std::move(*regular));
    std::uint64_t offset = 0;
    // A do-while so that an empty file still gets one job, with wanted 0 and last set.
    do {
        auto job = std::make_unique<Job>();
        job->entry = entry;
        job->file = file;
        job->offset = offset;
        job->wanted = static_cast<std::size_t>(std::min<std::uint64_t>(piece_size, *size - offset));
        offset += job->wanted;
        job->last = offset == *size;
        if (!push(std::move(job))) return false;
    } while (offset < *size);
    return true;
}

fs::IoResult<std::size_t> DeflatePipeline::take_input(Job& job, std::string& framed,
                                                      std::uint32_t& crc) {
    if (!job.file) {
        crc = crc32_of(job.input);
        frame(job.input, framed);
        return job.input.size();
    }
    // Closed once the last of its pieces is read.
    const std::shared_ptr<fs::File> file = std::move(job.file);
    // Sized without filling: each input byte is read straight into place, and the headers' room is
    // filled in later by deflate.
    framed.resize_and_overwrite(stored_size(job.wanted),
                                [](char*, std::size_t room) { return room; });
    std::size_t size = 0;
    while (size < job.wanted) {
        // One stored block's bytes at a time, each landing behind its header's room, so no later
        // copy is needed.
        const std::size_t n = std::min(stored_block_max, job.wanted - size);
        char* const at = framed.data() + stored_position(size);
        auto got = file->read_at(job.offset + size, {at, n});
        if (!got) return std::unexpected(got.error());
        // While the bytes just read are still in this core's cache.
        crc = crc32_of({at, *got}, crc);
        size += *got;
        // A file that shrank since it was opened ends with the first piece
        // that comes short; the pieces planned after it are dropped.
        if (*got < n) {
            job.last = true;
            break;
        }
    }
    return size;
}

std::string DeflatePipeline::take_output() {
    std::lock_guard guard(lock_);
    // An empty string is a new room, grown when first written.
    if (spare_outputs_.empty()) return {};
    std::string out = std::move(spare_outputs_.back());
    spare_outputs_.pop_back();
    return out;
}

void DeflatePipeline::recycle(std::string data) {
    // Only the room of a whole piece is worth keeping; as many as can be in
    // use at once (the pieces planned, two on each worker, one being
    // written), since more would only hold memory.
    if (data.capacity() < piece_size) return;
    std::lock_guard guard(lock_);
    // With 4 workers and a window of 9, up to 9 + 8 + 1 = 18 strings are kept.
    if (spare_outputs_.size() < window_ + 2 * workers_ + 1) {
        spare_outputs_.push_back(std::move(data));
    }
}

void DeflatePipeline::deflate_jobs() {
    // One per worker, since it holds compressor and inflate state of its own.
    ChunkDeflater deflater(level_);
    for (;;) {
        Job* job = nullptr;
        {
            std::unique_lock guard(lock_);
            work_added_.wait(guard, [&] { return stopping_ || !to_deflate_.empty(); });
            // Returns on stopping even with jobs still queued; they go with in_order_.
            if (stopping_) return;
            job = to_deflate_.front();
            to_deflate_.pop_front();
        }
        DeflatedPiece piece;
        std::exception_ptr crash;
        try {
            // framed and spare trade rooms inside deflate; whichever is not handed out as the
            // piece goes back through recycle.
            std::string framed = take_output();
            auto size = take_input(*job, framed, piece.crc);
            if (size) {
                std::string spare = take_output();
                deflater.deflate(framed, *size, job->last, spare);
                recycle(std::move(spare));
                piece.data = std::move(framed);
                piece.input_size = *size;
                piece.last = job->last;
            } else {
                // A read failure reaches the writer in the piece's place, like a failure to open.
                job->failure = size.error();
            }
        } catch (...) {
            // The exception is carried to the writer, and the job still becomes ready so that next
            // does not wait on it forever.
            crash = std::current_exception();
        }
        {
            std::lock_guard guard(lock_);
            job->piece = std::move(piece);
            job->crash = crash;
            job->ready = true;
        }
        piece_ready_.notify_all();
    }
}

fs::IoResult<DeflatedPiece> DeflatePipeline::next(std::size_t entry) {
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock guard(lock_);
            piece_ready_.wait(guard,
                              [&] { return !in_order_.empty() && in_order_.front()->ready; });
            job = std::move(in_order_.front());
            in_order_.pop_front();
        }
        // Frees a window slot for a planner blocked in push.
        room_made_.notify_one();
        // Planned past the end of a file that shrank while it was read.
        if (job->entry < entry) continue;
        // A crash is rethrown even when it belongs to a later entry, since planning stopped there.
        if (job->crash) std::rethrow_exception(job->crash);
        if (job->entry != entry) throw std::logic_error("archive entries were read out of order");
        if (job->failure) return std::unexpected(*job->failure);
        return std::move(job->piece);
    }
}

}  // namespace kelm::backup
