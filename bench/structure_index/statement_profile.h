// Statement times of a structure store, for benchmarks: summed per statement text and printed
// by total time (statements run on the worker thread as well as on the caller's).
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "structure_index/index.h"

struct StatementProfile {
  std::mutex lock;
  std::map<std::string, std::pair<uint64_t, uint64_t>> by_sql;  // total ns, runs

  static int record(unsigned, void* self, void* stmt, void* ns) {
    auto& p = *static_cast<StatementProfile*>(self);
    std::lock_guard g(p.lock);
    auto& e = p.by_sql[sqlite3_sql(static_cast<sqlite3_stmt*>(stmt))];
    e.first += static_cast<uint64_t>(*static_cast<int64_t*>(ns));
    ++e.second;
    return 0;
  }
  // Only when the environment variable is set; the profile must outlive the store's connection.
  void attach(kova::structure_index::StructureIndex& index, const char* variable) {
    if (!std::getenv(variable)) return;
    std::lock_guard g(index.shared().store_mutex);
    if (index.shared().store.db)
      sqlite3_trace_v2(index.shared().store.db->handle(), SQLITE_TRACE_PROFILE, &StatementProfile::record, this);
  }
  void print() {
    std::lock_guard g(lock);
    if (by_sql.empty()) return;
    std::vector<std::pair<std::string, std::pair<uint64_t, uint64_t>>> rows(by_sql.begin(), by_sql.end());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
    for (std::size_t i = 0; i < rows.size() && i < 15; ++i)
      std::fprintf(stderr, "%10.1f ms %8llu runs  %.160s\n", rows[i].second.first / 1e6,
                   static_cast<unsigned long long>(rows[i].second.second), rows[i].first.c_str());
  }
};
