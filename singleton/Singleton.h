// The once-per-process base: one object per exact class, shared by reference count.
#pragma once

#include <cstdint>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace fexo {

class TtovSingleton;

struct TSingletonReference {
  std::type_index ClassRef;
  TtovSingleton* Instance;
  std::int32_t RefCount;
};
using TSingletonReferences = std::vector<TSingletonReference>;

// Derived classes are created with Create<T>() and given back with Release(). Every creation
// returns the one object of the exact class T and runs T's InitInstance() on it again, as a
// constructor body would; fields that InitInstance() does not assign keep their values.
class TtovSingleton {
 public:
  TtovSingleton(const TtovSingleton&) = delete;
  TtovSingleton& operator=(const TtovSingleton&) = delete;
  virtual ~TtovSingleton() = default;

  template <class T>
  static T* Create() {
    static_assert(std::is_base_of_v<TtovSingleton, T>);
    T* object = static_cast<T*>(
        NewInstance(typeid(T), [] { return static_cast<TtovSingleton*>(new T()); }));
    static_cast<TtovSingleton*>(object)->InitInstance();
    return object;
  }

  // Gives one reference back; the object is destroyed with the last one. An object whose class
  // has no entry is ignored.
  static void Release(TtovSingleton* object);

  // Program end: gives back every remaining reference, first entry first.
  static void ReleaseAll();

  static const TSingletonReferences& Registry();
  static int IndexOfClass(const std::type_info& classRef);

 protected:
  TtovSingleton() = default;
  // Runs on every creation, on the new or the already living object.
  virtual void InitInstance() {}

 private:
  using Factory = TtovSingleton* (*)();
  static TtovSingleton* NewInstance(const std::type_info& classRef, Factory make);
};

// Holds one reference for a scope; for code that takes a singleton only for a while.
template <class T>
class SingletonRef {
 public:
  SingletonRef() : object_(TtovSingleton::Create<T>()) {}
  ~SingletonRef() { TtovSingleton::Release(object_); }
  SingletonRef(const SingletonRef&) = delete;
  SingletonRef& operator=(const SingletonRef&) = delete;
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  T* get() const { return object_; }

 private:
  T* object_;
};

}  // namespace fexo
