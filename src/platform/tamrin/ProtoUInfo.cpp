#include "platform/tamrin/ProtoUInfo.h"

ProtoUInfo& ProtoUInfo::operator=(const ProtoUInfo& other) {
  if (&other == this) return *this;
  // One lock at a time, so that two infos copied into each other on two threads cannot deadlock.
  Texts texts;
  {
    std::lock_guard lock(other.m_mutex);
    texts = other.m_texts;
  }
  m_numbers = other.m_numbers;
  std::lock_guard lock(m_mutex);
  m_texts = std::move(texts);
  return *this;
}
