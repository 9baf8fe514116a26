/*
 * Sets up one search's tables, generators and optional end-score tables, and backs the table
 * memory on request.
 */
#include "search/search.h"

#include <utility>

namespace Pebbleton::Sorvek {

Search::Search(SearchOptions const& searchOptions, uint64_t seed)
    : options(searchOptions),
      boardTable(tableSizes(searchOptions.tableMegabytes).board),
      moveTable(tableSizes(searchOptions.tableMegabytes).move) {
    seedThreadTools(seed, &tools);
    if (searchOptions.playedEndScores) {
        // Filled through a mutable pointer first, since endScores points to const; with the option
        // off it stays null.
        auto own = std::make_unique<EndScoreTables>();
        buildEndScoreTables(kPlayedEndScores, own.get());
        endScores = std::move(own);
    }
}

void pageInSearchTables(Search& s) {
    faultInPages(s.boardTable.memory.data(), s.boardTable.bytes());
    faultInPages(s.moveTable.memory.data(), s.moveTable.bytes());
}

}  // namespace Pebbleton::Sorvek
