// A pool of connections to one database file.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "connection.hpp"

namespace kelm::sql {

class Pool;

// A connection lent out of a pool; going out of scope hands it back.
class Lease {
  public:
    Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> connection)
        : pool_(std::move(pool)), connection_(std::move(connection)) {}
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) noexcept = default;
    ~Lease();

    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_.get(); }

  private:
    std::shared_ptr<Pool> pool_;
    std::unique_ptr<Connection> connection_;
};

// Opens a further connection only when every open one is lent out, up to
// `max_connections`; beyond that a caller waits. The connection handed back
// last is lent first, so calls awaited one after another share a connection
// (and with it a transaction or temporary table begun by an earlier one).
class Pool : public std::enable_shared_from_this<Pool> {
  public:
    static constexpr std::size_t max_connections = 10;

    static std::shared_ptr<Pool> create(fs::Path path) {
        return std::shared_ptr<Pool>(new Pool(std::move(path)));
    }

    Result<Lease> acquire();
    // Closes the idle connections at once and every lent one when it comes
    // back; acquiring fails from then on.
    void close();

    std::size_t open_connections() const;

  private:
    friend class Lease;
    explicit Pool(fs::Path path) : path_(std::move(path)) {}
    void release(std::unique_ptr<Connection> connection);

    const fs::Path path_;
    mutable std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<Connection>> idle_;  // last handed back at the end
    std::size_t open_ = 0;
    bool closed_ = false;
};

}  // namespace kelm::sql
