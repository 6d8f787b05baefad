#pragma once

// Reads which entry of its class's virtual table a virtual member function occupies, so that a test can hold the
// order in which an interface's operations are declared. Callers on the other side of the binary boundary reach an
// operation by its position alone: inserting, dropping or swapping one declaration moves every later operation.
//
// This relies on the Itanium C++ ABI in its common form, where a pointer to member function is two words: the first
// holds 1 + the byte offset of the entry for a virtual function (a code address, even, for any other), the second the
// adjustment of `this`. ARM, MIPS and WebAssembly keep the virtual mark in the second word instead, and the Microsoft
// ABI has no such layout at all, so those are refused outright rather than read wrongly.

#if !defined(__GNUC__) && !defined(__clang__)
#error "VtableSlots.h reads pointers to members as the Itanium C++ ABI lays them out"
#endif
#if defined(_MSC_VER)
#error "VtableSlots.h does not understand the Microsoft C++ ABI"
#endif
#if !defined(__x86_64__) && !defined(__i386__)
#error "VtableSlots.h knows the pointer-to-member layout of x86 targets only"
#endif

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <type_traits>

namespace test {

/// Where a member function lives: its entry in the virtual table of the class it is declared in, or nothing when it
/// is not virtual or lies in a base other than the primary one.
template <class C, class M>
requires std::is_member_function_pointer_v<M C::*> std::optional<std::ptrdiff_t> vtableEntry(M C::*member) {
  struct Words {
    std::ptrdiff_t pointer;
    std::ptrdiff_t adjustment;
  };
  static_assert(sizeof(member) == sizeof(Words), "a pointer to member function is two words under this ABI");
  Words words{};
  std::memcpy(&words, &member, sizeof words);
  if ((words.pointer & 1) == 0 || words.adjustment != 0) return std::nullopt;
  return (words.pointer - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

/// One operation of an interface, at the slot that callers reach it by. Slots count the destructor once, as callers
/// do; this ABI gives it two entries (the complete and the deleting form), so later slots sit one entry further on.
struct SlotRow {
  int slot = 0;
  const char* name = "";
  std::optional<std::ptrdiff_t> entry;
};

template <class C, class M>
SlotRow slot(int number, const char* name, M C::*member) {
  return {number, name, vtableEntry(member)};
}

/// Expects every row's operation at the entry of its slot. `destructorSlot` is the slot of a virtual destructor, or
/// nothing for an interface that callers never delete through; `hasVirtualDestructor` says what the class declares.
inline void expectSlots(std::optional<int> destructorSlot, bool hasVirtualDestructor,
                        std::initializer_list<SlotRow> rows) {
  EXPECT_EQ(destructorSlot.has_value(), hasVirtualDestructor)
      << (hasVirtualDestructor ? "a virtual destructor that takes a slot of its own"
                               : "no virtual destructor where one has its slot");
  for (const SlotRow& row : rows) {
    EXPECT_NE(destructorSlot, row.slot) << row.name << " in the destructor's slot";
    const std::ptrdiff_t wanted = row.slot + (destructorSlot && row.slot > *destructorSlot ? 1 : 0);
    if (!row.entry) {
      ADD_FAILURE() << row.name << " is not virtual, or not in the primary virtual table";
      continue;
    }
    EXPECT_EQ(*row.entry, wanted) << row.name << " belongs in slot " << row.slot;
  }
}

}  // namespace test
