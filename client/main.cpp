// Entry point: the game server starts the player as a child process and talks to it
// over standard input and output.

#include "board/eval.h"
#include "board/hash.h"
#include "client/protocol.h"
#include "client/records.h"
#include "client/streams.h"
#include "fastsim/tables.h"
#include "search/player.h"
#include "search/tools.h"

int main(int argc, char** argv) {
    prepareStandardStreams();

    gNLimitGames = ParseGameLimit(argc, argv, 100);

    Pebbleton::initEvaluation();
    Pebbleton::initHash();
    // The three trajectory tables, each on its own thread, joined in start order.
    Pebbleton::FastSimulator::buildTables();
    Pebbleton::seedThreadTools();

    Pebbleton::myField.resetTallies();

    ProtocolHooks hooks;
    hooks.play = searchPlay;
    hooks.clearTables = clearSearchTables;
    hooks.clearAfterReply = clearSearchTablesAfterReply;
    recvCommand(standardStreamsIO(), hooks);
    return 0;
}
