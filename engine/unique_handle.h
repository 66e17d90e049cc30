#pragma once
// One move-only owner per kind of platform handle; each close call lives in one place.
#include <windows.h>
#include <objbase.h>
#include <cstdio>
#include <utility>

#include "engine/late_bound.h"

template <typename Traits>
class Unique {
public:
    using T = typename Traits::T;
    Unique() : value_(Traits::none()) {}
    explicit Unique(T value) : value_(value) {}
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    Unique(Unique&& other) noexcept : value_(other.release()) {}
    Unique& operator=(Unique&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~Unique() { reset(); }

    T get() const { return value_; }
    explicit operator bool() const { return Traits::valid(value_); }
    T release() {
        T v = value_;
        value_ = Traits::none();
        return v;
    }
    void reset(T value = Traits::none()) {
        if (Traits::valid(value_)) Traits::close(value_);
        value_ = value;
    }
    // For calls that write the handle through an out parameter.
    T* put() {
        reset();
        return &value_;
    }

private:
    T value_;
};

struct KeyTraits {
    using T = HKEY;
    static T none() { return nullptr; }
    static bool valid(T k) { return k != nullptr; }
    static void close(T k) { RegCloseKey(k); }
};
using UniqueKey = Unique<KeyTraits>;

// CreateFile reports failure with INVALID_HANDLE_VALUE, other calls with null: both mean "none".
struct FileHandleTraits {
    using T = HANDLE;
    static T none() { return INVALID_HANDLE_VALUE; }
    static bool valid(T h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static void close(T h) { CloseHandle(h); }
};
using UniqueHandle = Unique<FileHandleTraits>;

struct FindTraits {
    using T = HANDLE;
    static T none() { return INVALID_HANDLE_VALUE; }
    static bool valid(T h) { return h != INVALID_HANDLE_VALUE; }
    static void close(T h) { FindClose(h); }
};
using UniqueFind = Unique<FindTraits>;

struct StreamTraits {
    using T = FILE*;
    static T none() { return nullptr; }
    static bool valid(T f) { return f != nullptr; }
    static void close(T f) { std::fclose(f); }
};
using UniqueStream = Unique<StreamTraits>;

struct FontTraits {
    using T = HFONT;
    static T none() { return nullptr; }
    static bool valid(T f) { return f != nullptr; }
    static void close(T f) { DeleteObject(f); }
};
using UniqueFont = Unique<FontTraits>;

struct BrushTraits {
    using T = HBRUSH;
    static T none() { return nullptr; }
    static bool valid(T b) { return b != nullptr; }
    static void close(T b) { DeleteObject(b); }
};
using UniqueBrush = Unique<BrushTraits>;

// The system's cryptography (bcrypt): an algorithm provider, a key and a hash each close
// with their own call, though the three handle types are one pointer type.
struct CngAlgorithmTraits {
    using T = BCRYPT_ALG_HANDLE;
    static T none() { return nullptr; }
    static bool valid(T h) { return h != nullptr; }
    static void close(T h) { late::BCryptCloseAlgorithmProvider(h, 0); }
};
using UniqueCngAlgorithm = Unique<CngAlgorithmTraits>;

struct CngKeyTraits {
    using T = BCRYPT_KEY_HANDLE;
    static T none() { return nullptr; }
    static bool valid(T h) { return h != nullptr; }
    static void close(T h) { late::BCryptDestroyKey(h); }
};
using UniqueCngKey = Unique<CngKeyTraits>;

struct CngHashTraits {
    using T = BCRYPT_HASH_HANDLE;
    static T none() { return nullptr; }
    static bool valid(T h) { return h != nullptr; }
    static void close(T h) { late::BCryptDestroyHash(h); }
};
using UniqueCngHash = Unique<CngHashTraits>;

// A COM interface pointer released on every path.
template <typename I>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { reset(); }
    I* get() const { return ptr_; }
    I* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    I** put() {
        reset();
        return &ptr_;
    }
    void reset() {
        if (ptr_) ptr_->Release();
        ptr_ = nullptr;
    }

private:
    I* ptr_ = nullptr;
};

// COM initialised on this thread for the scope, in a single-threaded apartment as the
// shell's links, launches and folder picker require; uninitialised only when this
// scope's own initialisation counted.
class ComScope {
public:
    ComScope() : result_(late::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        // S_OK and S_FALSE each count one initialisation; RPC_E_CHANGED_MODE counts none,
        // and uninitialising after it would undo the thread's own COM.
        if (SUCCEEDED(result_)) late::CoUninitialize();
    }
    // S_FALSE (already initialised) and RPC_E_CHANGED_MODE still leave COM usable;
    // only these three results mean that COM could not be set up at all.
    bool usable() const {
        return result_ != E_UNEXPECTED && result_ != E_OUTOFMEMORY && result_ != E_INVALIDARG;
    }

private:
    HRESULT result_;
};
