// An entry's payload: the client's opaque bytes. A payload as short as a profile name is kept
// inside the entry itself, so that loading a schedule of such entries allocates nothing per
// entry; a longer one is kept on the heap. Read like a std::vector<uint8_t> and comparable
// with one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace belltide {

class PayloadBytes {
  public:
    using value_type = uint8_t;
    using iterator = uint8_t*;
    using const_iterator = const uint8_t*;
    // Bytes kept inside: more than "Automatic" with its terminator in UTF-16 takes.
    static constexpr size_t kInlineBytes = 24;

    PayloadBytes() = default;
    // Implicit both ways: a payload is given and read as the bytes it holds.
    PayloadBytes(const std::vector<uint8_t>& bytes) { assign(bytes.begin(), bytes.end()); }
    PayloadBytes(std::initializer_list<uint8_t> bytes) { assign(bytes.begin(), bytes.end()); }
    PayloadBytes(const PayloadBytes& other) {
        resize(other.size_);
        std::copy(other.begin(), other.end(), begin());
    }
    PayloadBytes& operator=(const PayloadBytes& other) {
        if (this != &other) *this = PayloadBytes(other);
        return *this;
    }
    // What is moved from is left empty.
    PayloadBytes(PayloadBytes&& other) noexcept { Take(other); }
    PayloadBytes& operator=(PayloadBytes&& other) noexcept {
        if (this != &other) {
            Release();
            Take(other);
        }
        return *this;
    }
    ~PayloadBytes() { Release(); }

    void assign(size_t count, uint8_t value) {
        Release();
        resize(count);
        std::fill(begin(), end(), value);
    }
    template <std::forward_iterator Iterator>
    void assign(Iterator first, Iterator last) {
        PayloadBytes bytes;  // apart from these, which the source may be
        bytes.resize(static_cast<size_t>(std::distance(first, last)));
        std::copy(first, last, bytes.begin());
        *this = std::move(bytes);
    }
    // The `size` bytes at `bytes`, which lie outside this payload and have `readable` bytes
    // from their start (at least `size`): a load's fast path, with no zeroing and no copy in
    // between. Where they allow it a short payload is taken as a whole block, bytes past its
    // size included, which a fixed-size copy does in a few instructions.
    void assign_bytes(const uint8_t* bytes, size_t size, size_t readable) {
        if (size <= kInlineBytes) {
            if (onHeap()) delete[] Heap();
            if (readable >= kInlineBytes) {
                std::memcpy(storage_, bytes, kInlineBytes);
            } else if (size != 0) {
                std::memcpy(storage_, bytes, size);
            }
            size_ = static_cast<uint32_t>(size);
            return;
        }
        Release();
        resize(size);
        std::memcpy(Heap(), bytes, size);
    }
    // New bytes are zero.
    void resize(size_t size);
    void clear() { Release(); }
    iterator insert(const_iterator at, std::initializer_list<uint8_t> bytes) {
        const size_t offset = static_cast<size_t>(at - data());
        const size_t tail = size_ - offset;
        resize(size_ + bytes.size());
        std::copy_backward(begin() + offset, begin() + offset + tail, end());
        std::copy(bytes.begin(), bytes.end(), begin() + offset);
        return begin() + offset;
    }

    uint8_t* data() { return onHeap() ? Heap() : storage_; }
    const uint8_t* data() const { return onHeap() ? Heap() : storage_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    iterator begin() { return data(); }
    iterator end() { return data() + size_; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size_; }
    uint8_t& operator[](size_t i) { return data()[i]; }
    uint8_t operator[](size_t i) const { return data()[i]; }

    operator std::vector<uint8_t>() const { return {begin(), end()}; }
    friend bool operator==(const PayloadBytes& a, const PayloadBytes& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    // The bytes are on the heap exactly when they do not fit inside; storage_ then holds the
    // pointer to exactly size_ of them.
    bool onHeap() const { return size_ > kInlineBytes; }
    uint8_t* Heap() const {
        uint8_t* heap;
        std::memcpy(&heap, storage_, sizeof heap);
        return heap;
    }
    void SetHeap(uint8_t* heap) { std::memcpy(storage_, &heap, sizeof heap); }
    void Release() {
        if (onHeap()) delete[] Heap();
        size_ = 0;
    }
    void Take(PayloadBytes& other) {
        std::memcpy(storage_, other.storage_, kInlineBytes);
        size_ = other.size_;
        other.size_ = 0;
    }

    alignas(uint8_t*) uint8_t storage_[kInlineBytes] = {};
    uint32_t size_ = 0;
};

inline void PayloadBytes::resize(size_t size) {
    if (size == size_) return;
    if (size > kInlineBytes) {
        uint8_t* heap = new uint8_t[size]();
        std::memcpy(heap, data(), std::min<size_t>(size_, size));
        if (onHeap()) delete[] Heap();
        SetHeap(heap);
    } else if (onHeap()) {
        uint8_t* heap = Heap();
        std::memcpy(storage_, heap, size);
        delete[] heap;
    } else if (size > size_) {
        std::fill(storage_ + size_, storage_ + size, uint8_t{0});
    }
    size_ = static_cast<uint32_t>(size);
}

}  // namespace belltide
