// rulebot: the player's own protocol loop and opening rules without the search. Every
// shot the opening rules leave to the search is answered with a draw to the tee, so it
// is the baseline that shows what the search adds to the rules.

#include <cstdio>
#include <string>
#include <vector>

#include "client/protocol.h"
#include "sheet/records.h"
#include "client/streams.h"
#include "baselines/games_only.h"

int main(int argc, char** argv) {
    int games = 0;
    const char* about =
        "A baseline player for the referee: the player's protocol loop and opening rules\n"
        "without the search; a shot the rules leave to the search is a draw to the tee.\n";
    const int status = Pebbleton::Baselines::readGamesOnly("rulebot", about, argc, argv, &games);
    if (status >= 0) return status;
    prepareStandardStreams();
    gNLimitGames = games;
    Pebbleton::myField.resetTallies();

    recvCommand(standardStreamsIO(), ProtocolHooks{});  // no search: the loop's own fallback answers
    Pebbleton::myField.closeAll();
    return 0;
}
