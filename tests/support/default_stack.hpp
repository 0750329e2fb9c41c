// The stack size that new threads with default attributes get, changed for
// as long as the object lives (the C library's own default, glibc only).
#pragma once

#include <pthread.h>

#include <cstddef>

namespace kelm::test {

// Larger than the whole address space: no thread with default attributes
// can be created, so the system refuses as it does when threads run out.
inline constexpr std::size_t unstartable_stack = std::size_t{1} << 47;

class DefaultThreadStack {
  public:
    explicit DefaultThreadStack(std::size_t size) {
        pthread_getattr_default_np(&saved_);
        pthread_attr_t changed;
        pthread_attr_init(&changed);
        pthread_attr_setstacksize(&changed, size);
        pthread_setattr_default_np(&changed);
        pthread_attr_destroy(&changed);
    }
    ~DefaultThreadStack() {
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }
    DefaultThreadStack(const DefaultThreadStack&) = delete;
    DefaultThreadStack& operator=(const DefaultThreadStack&) = delete;

  private:
    pthread_attr_t saved_;
};

}  // namespace kelm::test
