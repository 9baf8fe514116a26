// The killer generators are templates (board and shot types are the caller's); this
// unit instantiates them for the search board so that errors show up in the library
// build, not only in the search layer.
#include "board/killer.h"

#include "board/think_board.h"

namespace Pebbleton {

namespace {
struct KillerSlot {
    KillerMove killer;
    float n, sum, sum2;
};
}  // namespace

template void genKiller<Sorvek::ThinkBoard, KillerMove, fMoveXY<double>>(Sorvek::ThinkBoard const&,
                                                                         KillerMove const&,
                                                                         fMoveXY<double>*);
template void genRKiller<Sorvek::ThinkBoard, KillerMove, fRMoveXY<double>>(Sorvek::ThinkBoard const&,
                                                                           KillerMove const&,
                                                                           fRMoveXY<double>*);
template int pushKiller<KillerSlot, Sorvek::ThinkBoard>(KillerSlot*, Sorvek::ThinkBoard const&);
template int pushKillerRoot<KillerMove, Sorvek::ThinkBoard>(KillerMove*, Sorvek::ThinkBoard const&);

}  // namespace Pebbleton
