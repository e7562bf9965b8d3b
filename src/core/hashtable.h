// HashTable: chained hash table with copied keys and values. Grows to twice its
// buckets when count reaches the bucket count; filtering it empty shrinks it to 8.
// No lock: owners guard it. Iteration walks buckets in index order, chains from head.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

// h = h * 33 ^ b over the key's bytes, each taken as a signed byte.
inline uint32_t hash_bytes(const void* key, size_t size) {
    const signed char* p = static_cast<const signed char*>(key);
    uint32_t h = 5381;
    for (size_t i = 0; i < size; i++) h = (h * 33u) ^ static_cast<uint32_t>(int32_t{p[i]});
    return h;
}

inline uint32_t hash_int(uint32_t x) {
    x ^= x >> 16;
    x *= 0x45D9F3Bu;
    x ^= x >> 16;
    x *= 0x45D9F3Bu;
    x ^= x >> 16;
    return x;
}

template <typename K> struct HashDefault {
    static_assert(std::is_trivially_copyable_v<K>);
    uint32_t operator()(const K& key) const {
        if constexpr (std::is_integral_v<K> && sizeof(K) == 4)
            return hash_int(static_cast<uint32_t>(key));
        else
            return hash_bytes(&key, sizeof key);
    }
};

template <typename K> struct EqualBytes {
    bool operator()(const K& a, const K& b) const { return memcmp(&a, &b, sizeof a) == 0; }
};

template <typename K, typename V, typename Hash = HashDefault<K>, typename Equal = EqualBytes<K>>
class HashTable {
  public:
    struct Entry {
        Entry* next;
        K key;
        V value;
    };

    explicit HashTable(size_t buckets = 8) { alloc_buckets(buckets ? buckets : 1); }
    ~HashTable() { destroy(); }
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    bool valid() const { return buckets_ != nullptr; }
    size_t size() const { return count_; }
    size_t bucket_count() const { return bucket_count_; }
    size_t threshold() const { return 5 * bucket_count_; }

    // Inserts or overwrites; returns the stored value, or nullptr when allocation failed
    // (the table is then unchanged).
    V* put(const K& key, const V& value) {
        if (!buckets_) return nullptr;
        if (count_ == bucket_count_) rehash(bucket_count_ * 2);
        size_t b = bucket_of(key);
        for (Entry* e = buckets_[b]; e; e = e->next) {
            if (Equal{}(e->key, key)) {
                e->value = value;
                return &e->value;
            }
        }
        Entry* e = new (std::nothrow) Entry{buckets_[b], key, value};
        if (!e) return nullptr;
        buckets_[b] = e;
        count_++;
        return &e->value;
    }

    V* get(const K& key) const {
        if (!buckets_) return nullptr;
        for (Entry* e = buckets_[bucket_of(key)]; e; e = e->next)
            if (Equal{}(e->key, key)) return &e->value;
        return nullptr;
    }

    // Below 8 the count becomes 8, and nothing happens when the table has at most 8.
    bool rehash(size_t n) {
        if (n < 8) {
            if (bucket_count_ <= 8) return true;
            n = 8;
        }
        Entry** next = new (std::nothrow) Entry*[n]();
        if (!next) return false;
        for (size_t i = 0; i < bucket_count_; i++) {
            Entry* e = buckets_[i];
            while (e) {
                Entry* after = e->next;
                size_t b = Hash{}(e->key) % n;
                e->next = next[b];
                next[b] = e;
                e = after;
            }
        }
        delete[] buckets_;
        buckets_ = next;
        bucket_count_ = n;
        return true;
    }

    // Removes every entry for which remove(key, value) is true; returns the new count,
    // or 0 when nothing was removed.
    template <typename Pred> size_t filter(Pred remove) {
        size_t removed = 0;
        for (size_t i = 0; i < bucket_count_; i++) {
            Entry** link = &buckets_[i];
            while (*link) {
                Entry* e = *link;
                if (remove(e->key, e->value)) {
                    *link = e->next;
                    delete e;
                    count_--;
                    removed++;
                } else {
                    link = &e->next;
                }
            }
        }
        if (removed == 0) return 0;
        if (count_ == 0) rehash(0);
        return count_;
    }

    // Visits every entry: buckets in index order, each chain from its head.
    template <typename Visit> void foreach (Visit visit) const {
        for (size_t i = 0; i < bucket_count_; i++)
            for (Entry* e = buckets_[i]; e; e = e->next) visit(e->key, e->value);
    }

    void clear() {
        for (size_t i = 0; i < bucket_count_; i++) {
            Entry* e = buckets_[i];
            while (e) {
                Entry* after = e->next;
                delete e;
                e = after;
            }
            buckets_[i] = nullptr;
        }
        count_ = 0;
    }

  private:
    size_t bucket_of(const K& key) const { return Hash{}(key) % bucket_count_; }
    void alloc_buckets(size_t n) {
        buckets_ = new (std::nothrow) Entry*[n]();
        bucket_count_ = buckets_ ? n : 0;
    }
    void destroy() {
        if (!buckets_) return;
        clear();
        delete[] buckets_;
        buckets_ = nullptr;
        bucket_count_ = 0;
    }

    Entry** buckets_ = nullptr;
    size_t bucket_count_ = 0;
    size_t count_ = 0;
};
