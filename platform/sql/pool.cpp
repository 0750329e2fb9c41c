#include "pool.hpp"

namespace kelm::sql {

Lease::~Lease() {
    if (connection_) pool_->release(std::move(connection_));
}

Result<Lease> Pool::acquire() {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [&] { return closed_ || !idle_.empty() || open_ < max_connections; });
    if (closed_) return std::unexpected("the database was closed");
    if (!idle_.empty()) {
        auto connection = std::move(idle_.back());
        idle_.pop_back();
        return Lease(shared_from_this(), std::move(connection));
    }
    ++open_;
    lock.unlock();
    auto opened = Connection::open(path_);
    if (!opened) {
        lock.lock();
        --open_;
        returned_.notify_one();
        return std::unexpected(opened.error());
    }
    return Lease(shared_from_this(), std::move(*opened));
}

void Pool::release(std::unique_ptr<Connection> connection) {
    std::unique_lock lock(mutex_);
    if (closed_) {
        --open_;
        lock.unlock();
        connection.reset();
        return;
    }
    idle_.push_back(std::move(connection));
    returned_.notify_one();
}

void Pool::close() {
    std::vector<std::unique_ptr<Connection>> idle;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        open_ -= idle_.size();
        idle.swap(idle_);
    }
    returned_.notify_all();
}

std::size_t Pool::open_connections() const {
    std::lock_guard lock(mutex_);
    return open_;
}

}  // namespace kelm::sql
