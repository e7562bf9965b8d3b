// Channel: a blocking first-in first-out queue over a ring buffer; the only road for
// work and results between the main thread and the workers. The ring doubles when
// full and halves when at most a quarter is used, never below its initial capacity.
#pragma once

#include "core/log.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

template <typename T> class Channel {
  public:
    explicit Channel(size_t capacity = 16) : initial_(capacity ? capacity : 1) {
        resize_ring(initial_);
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Never blocks for space. The receiver is woken after the lock is let go, so it does
    // not wake only to wait for it.
    void send(const T& item) { send(T(item)); }
    void send(T&& item) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (count_ >= ring_.size()) resize_ring(ring_.size() * 2);
            ring_[head_] = std::move(item);
            count_++;
            head_ = (head_ + 1) % ring_.size();
        }
        signal_.notify_one();
    }

    // Blocks until an item is available.
    T receive() {
        std::unique_lock<std::mutex> guard(lock_);
        signal_.wait(guard, [this] { return count_ > 0; });
        return take();
    }

    // Returns at once: the next item, or nothing when the queue is empty.
    std::optional<T> try_receive() {
        std::lock_guard<std::mutex> guard(lock_);
        if (count_ == 0) return std::nullopt;
        return take();
    }

    size_t size() {
        std::lock_guard<std::mutex> guard(lock_);
        return count_;
    }
    size_t capacity() {
        std::lock_guard<std::mutex> guard(lock_);
        return ring_.size();
    }
    void clear() {
        std::lock_guard<std::mutex> guard(lock_);
        for (size_t i = 0; i < ring_.size(); i++) ring_[i] = T{};
        count_ = head_ = tail_ = 0;
        signal_.notify_one();
    }

  private:
    T take() {
        T item = std::move(ring_[tail_]);
        // A slot keeps nothing alive but what a non-trivial record owns.
        if constexpr (!std::is_trivially_copyable_v<T>) ring_[tail_] = T{};
        count_--;
        tail_ = (tail_ + 1) % ring_.size();
        size_t cap = ring_.size();
        if (cap / 2 >= initial_ && cap / 4 >= count_) resize_ring(cap / 2);
        return item;
    }

    // Lays the live items out from index 0 in a ring of the new size.
    void resize_ring(size_t capacity) {
        try {
            std::vector<T> next(capacity);
            for (size_t i = 0; i < count_; i++)
                next[i] = std::move(ring_[(tail_ + i) % ring_.size()]);
            ring_.swap(next);
        } catch (const std::bad_alloc&) {
            CW_ALLOC_FAILED();
        }
        tail_ = 0;
        head_ = count_ % capacity;
    }

    size_t initial_;
    std::vector<T> ring_;
    size_t count_ = 0, head_ = 0, tail_ = 0;
    std::mutex lock_;
    std::condition_variable signal_;
};
