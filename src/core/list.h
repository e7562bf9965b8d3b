// List: a growable array of records stored by value. Storage grows 64 records at a
// time and is cut back to 64 records by clear. No lock: owners guard it.
#pragma once

#include "core/log.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

template <typename T> class List {
  public:
    static constexpr size_t STEP = 64;

    // Appends a copy and returns the stored copy (valid until the next add or clear).
    T* add(const T& item) {
        try {
            if (items_.size() == items_.capacity()) items_.reserve(items_.capacity() + STEP);
            items_.push_back(item);
        } catch (const std::bad_alloc&) {
            log_fatal("Critical error: memory allocation failed (%s:%d)", "list_add", __LINE__);
        }
        return &items_.back();
    }
    void clear() {
        items_.clear();
        items_.shrink_to_fit();
        items_.reserve(STEP);
    }
    T* get(size_t index) { return index < items_.size() ? &items_[index] : nullptr; }
    const T* get(size_t index) const { return index < items_.size() ? &items_[index] : nullptr; }
    T& operator[](size_t index) { return items_[index]; }
    const T& operator[](size_t index) const { return items_[index]; }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    size_t allocated() const { return items_.capacity(); }
    T* begin() { return items_.data(); }
    T* end() { return items_.data() + items_.size(); }
    const T* begin() const { return items_.data(); }
    const T* end() const { return items_.data() + items_.size(); }
    // Removes the record at index, keeping the order of the rest.
    void remove(size_t index) {
        if (index < items_.size()) items_.erase(items_.begin() + static_cast<ptrdiff_t>(index));
    }
    template <typename Less> void sort(Less less) { std::sort(items_.begin(), items_.end(), less); }

  private:
    std::vector<T> items_;
};
