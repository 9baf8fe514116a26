// The fast simulator instantiated for the search board: its templates live in fastsim/,
// which knows no board type, and are compiled here for ThinkBoard.
#include "board/think_board.h"
#include "fastsim/simulate_templates.h"

namespace Pebbleton::FastSimulator {

using Sorvek::ThinkBoard;
template ShotResult simulateF<ClosedFormContacts, ThinkBoard, fMoveXY<double>>(ThinkBoard*, fMoveXY<double> const&);
template ShotResult simulateF<BoardContacts, ThinkBoard, fMoveXY<double>>(ThinkBoard*, fMoveXY<double> const&);
template ShotResult simulateSoloF<ThinkBoard>(ThinkBoard*, double, double, int);

}  // namespace Pebbleton::FastSimulator
