// EntityList: records stored by value under their own mutex, for the live objects
// of the world. Removal moves the last record into the hole, so a record moved
// during a pass is visited only in the next pass.
#pragma once

#include "core/log.h"

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

template <typename T> class EntityList {
  public:
    explicit EntityList(size_t initial_capacity = 16) {
        try {
            data_.reserve(initial_capacity ? initial_capacity : 1);
        } catch (const std::bad_alloc&) {
            CW_ALLOC_FAILED();
        }
    }
    EntityList(const EntityList&) = delete;
    EntityList& operator=(const EntityList&) = delete;

    void add(const T& record) {
        std::lock_guard<std::mutex> guard(lock_);
        try {
            if (data_.size() == data_.capacity()) data_.reserve(data_.capacity() * 2);
            data_.push_back(record);
        } catch (const std::bad_alloc&) {
            CW_ALLOC_FAILED();
        }
    }

    // The same while fewer than `cap` records are held; false (nothing added) at the cap, so
    // a list whose records come from outside cannot grow without bound.
    bool add_within(size_t cap, const T& record) {
        std::lock_guard<std::mutex> guard(lock_);
        if (data_.size() >= cap) return false;
        try {
            if (data_.size() == data_.capacity()) data_.reserve(data_.capacity() * 2);
            data_.push_back(record);
        } catch (const std::bad_alloc&) {
            CW_ALLOC_FAILED();
        }
        return true;
    }

    // Visits records in storage order under the lock; visit(T&) returning true removes
    // the record (the last record takes its slot and is not visited in this pass).
    template <typename Visit> void foreach (Visit visit) {
        std::lock_guard<std::mutex> guard(lock_);
        size_t i = 0;
        while (i < data_.size()) {
            if (visit(data_[i])) {
                if (data_.size() > 1) data_[i] = data_.back();
                data_.pop_back();
            }
            i++;
        }
    }

    void clear() {
        std::lock_guard<std::mutex> guard(lock_);
        data_.clear();
    }
    size_t size() {
        std::lock_guard<std::mutex> guard(lock_);
        return data_.size();
    }
    size_t capacity() {
        std::lock_guard<std::mutex> guard(lock_);
        return data_.capacity();
    }

  private:
    std::vector<T> data_;
    std::mutex lock_;
};
