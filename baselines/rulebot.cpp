// rulebot: the player's own protocol loop and opening rules without the search. Every
// shot the opening rules leave to the search is answered with a draw to the tee, so it
// is the baseline that shows what the search adds to the rules.

#include "client/protocol.h"
#include "sheet/records.h"
#include "client/streams.h"

int main(int argc, char** argv) {
    prepareStandardStreams();
    gNLimitGames = ParseGameLimit(argc, argv, 100);
    Pebbleton::myField.resetTallies();

    recvCommand(standardStreamsIO(), ProtocolHooks{});  // no search: the loop's own fallback answers
    Pebbleton::myField.closeAll();
    return 0;
}
