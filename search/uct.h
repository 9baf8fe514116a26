// One search iteration below a root candidate: the descent through the division tree
// of the shot grid to one leaf shot, the playout of that shot with up to three killer
// plies through position nodes, the default policy to the end of the end (or the
// learned evaluation where that policy would begin), and the back-up of the value under
// each node's lock.
//
// Values returned by do_uct are for the colour that threw the shot passed to it; those
// of a KillerResult are for the side to move at the node. Every function works in search
// s: its tables and its reward table.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "board/eval.h"
#include "board/killer.h"
#include "board/learned_eval.h"
#include "board/move.h"
#include "board/think_board.h"
#include "fastsim/convert.h"
#include "search/nodes.h"
#include "search/params.h"
#include "search/search.h"
#include "search/tools.h"

namespace Pebbleton::Sorvek {

// In the last end, on a board just advanced past a shot: the colour whose game is
// already lost whatever the remaining stones do (0 or 1), or -1 while both can win.
template <class B>
int judgeMateStrictly(B const& b) {
    const int t = b.turn;
    const int d = b.score;
    if ((t > 0 && d < -(b.onSheet[0] + (t + 1) / 2)) || (t == 0 && d + b.endScore < 0)) return 0;
    if (d > b.onSheet[1] + (t + 2) / 2) return 1;
    return -1;
}

// Bias on the value of a root shot that colour 0 throws while ahead (or level with
// many ends left): it should keep the sheet clear, so the opponent's stones in play
// (and, except for its last stone, its own) count against it. Board after the shot,
// before procTurn.
template <class B>
double stoneCountBias(B const& b, SearchParams const& p) {
    const int t = b.turn;
    if (t % 2 != 1 || !(b.score > 0 || (b.score == 0 && b.endsLeft > p.clearSheetEnds))) return 0.0;
    const double opp = p.oppInHouse * b.inHouse[1] + p.oppInPlay * b.onSheet[1];
    if (t > 2) return -(opp + p.ownInPlay * b.onSheet[0]);
    return p.ownInPlay * b.inHouse[1] - opp;  // t == 1: colour 0's last stone
}

template <class Contacts, int R, class B, class N>
KillerResult dive_try_node(Search& s, B& board, N& node, int treeDepth, ThreadTools* tools, SearchParams const& p);

// The default policy's shot on board, whose colour 1 - (turn mod 2) throws next: a draw
// to the tee while the other side has nothing in the house (spin from the xorshift
// generator of tools), otherwise a middle-weight hit on that side's shot stone. With
// p.playoutClear, a stone wholly short of the hog line is cleared first (genClearShot):
// from a throw point holding a stone a draw would deliver that stone instead.
template <class B>
void defaultPolicyShot(B const& board, ThreadTools* tools, SearchParams const& p, fMoveXY<double>* shot) {
    const int o = board.turn % 2;
    *shot = fMoveXY<double>{};
    if (p.playoutClear != 0 && genClearShot(board, shot)) return;
    if (board.inHouse[o] < 1) {
        shot->spin = static_cast<int32_t>(tools->xorshift.next() & 1);
        FastSimulator::FXYtoFMV(fPosXY<double>{0.0, 0.0}, shot);
    } else {
        genMiddleHit(board.stone[o][0], shot, 0);
    }
}

// Plays shot m on board with execution error, then follows killer plies and the
// default policy to the end of the end; the value is for the colour that threw m.
// Contacts is the search's contact model (fastsim/contact_policy.h). treeDepth is the
// number of killer plies still allowed; p.rootTreeDepth marks the root shot.
template <class Contacts, class B, class S>
double do_uct(Search& s, B& board, S const& m, int treeDepth, ThreadTools* tools, SearchParams const& p) {
    const int c = 1 - board.turn % 2;
    const int endsLeft = board.endsLeft;
    ShotResult result = board.template makeMove<Contacts>(m, &tools->dsfmt);
    const double e = treeDepth == p.rootTreeDepth ? stoneCountBias(board, p) : 0.0;
    // With the learned evaluation mixed in (p.evalMix < 1), the network's value where the
    // default policy began, mixed into whatever value the playout ends with.
    bool mixing = false;
    double learned = 0;
    auto value = [&](double v) { return mixing ? p.evalMix * (learned + e) + (1 - p.evalMix) * v : v; };
    for (;;) {
        if (board.turn == 0) return value(s.reward.at(c, board.countEndScore()) + e);
        board.procTurn(result);
        const int t = board.turn;

        if (endsLeft == 0) {
            const int loser = judgeMateStrictly(board);
            if (loser >= 0) {
                const double w = (loser == 0 ? s.reward.at(1, -8) : s.reward.at(0, 8)) + p.decidedPerStone * (t + 1);
                return value(c == 1 - loser ? e + w : e - w);
            }
        }

        if (t == 0) {  // only colour 1's last stone is left
            if (board.endScore == 0) {
                if (endsLeft > 4 || s.reward.at(1, 0) > s.reward.at(1, -1)) return value(s.reward.at(c, 0) + e);
                return value(s.reward.at(c, -1) + e);
            }
            if (board.inHouse[0] == 0) return value(s.reward.at(c, std::max(-8, -1 - board.inHouse[1])) + e);
        }

        if (treeDepth > 0) {
            bool usedNode = false;
            KillerResult r{};
            if (board.onSheet[0] + board.onSheet[1] == 0) {
                r = dive_try_node<Contacts, 1>(s, board, s.boardTable.entry[t], treeDepth - 1, tools, p);
                usedNode = true;
            } else {
                for (int j = 11; j >= 0; --j) {
                    const uint64_t key = static_cast<uint64_t>(static_cast<int64_t>(t)) ^ board.hash[j];
                    bool found = false;
                    RecursiveNode* n = s.boardTable.read(key, &found);
                    if (n == nullptr) continue;
                    if (!found) {
                        n->lock = 0;
                        n->setNull(j);
                        n->turn = t;
                        n->nChild = pushKiller(n->child, board);
                        if (p.shortStoneKillers != 0) n->nChild += pushShortStoneKillers(n->child + n->nChild, board);
                        publishEntry(n, key);
                    }
                    r = dive_try_node<Contacts, 0>(s, board, *n, treeDepth - 1, tools, p);
                    usedNode = true;
                    break;
                }
            }
            if (usedNode) return value((1 - t % 2) == c ? e + r.value : e - r.value);
        }

        // Where the default policy begins, the learned evaluation (if any) values the
        // position; alone, it ends the playout here.
        if (p.evalNet != nullptr && !mixing) {
            learned = evalNetValue(*p.evalNet, board, c, s.reward);
            if (p.evalMix >= 1.0) return learned + e;
            mixing = true;
        }
        fMoveXY<double> shot;
        defaultPolicyShot(board, tools, p, &shot);
        result = board.template makeMove<Contacts>(shot, &tools->dsfmt);
    }
}

// One iteration below position node `node` (whose position is board). R = 0 lets the
// node hand the iteration to its refinement one resolution finer; R = 1 (the fixed
// empty-sheet nodes) does not.
template <class Contacts, int R, class B, class N>
KillerResult dive_try_node(Search& s, B& board, N& node, int treeDepth, ThreadTools* tools, SearchParams const& p) {
    KillerResult r{};
    bool refined = false;
    if constexpr (R == 0) {
        if (loadShared(node.total) > p.refineTotal && node.level > p.refineLevel) {
            const int j = node.level - 1;
            const uint64_t key = static_cast<uint64_t>(static_cast<int64_t>(board.turn)) ^ board.hash[j];
            bool found = false;
            N* finer = s.boardTable.read(key, &found);
            if (finer != nullptr && (!found || finer->level == j)) {
                if (!found) finer->succeed(board, node, key, p.refinedPrior, p.shortStoneKillers);
                r = dive_try_node<Contacts, 0>(s, board, *finer, treeDepth, tools, p);
                refined = true;
            }
        }
    }
    if (!refined) {
        const int k = selectKiller(node, &tools->dsfmt, p);
        r.killer = node.child[k].killer;
        fMoveXY<double> shot{};
        genKiller(board, r.killer, &shot);
        r.value = do_uct<Contacts>(s, board, shot, treeDepth, tools, p);
    }
    ::lock(&node.lock);
    node.feed_killer_eval(r.killer, r.value);
    ::unlock(&node.lock);
    return r;
}

// One iteration below division node `node`; board is the worker's copy of the root
// position and stays untouched until the leaf shot is played on it. Returns the value
// for the colour throwing at the root.
template <class Contacts, class B, class D>
double dive_try_child(Search& s, B& board, D& node, int depth, ThreadTools* tools, SearchParams const& p) {
    const int q = selectQuarter(node, &tools->dsfmt, p);
    D* next = nullptr;
    if (loadShared(node.quarter[q].n) > p.divideVisits && depth > 0 &&
        node.move.level() >= static_cast<uint32_t>(p.divideLevel)) {
        std::atomic_ref<D*> link(node.quarter[q].next);
        next = link.load(std::memory_order_acquire);
        if (next == nullptr) {
            const auto region = node.move.part(q);
            const uint64_t key = genHash_Move(region) ^ positionKey(board);
            bool found = false;
            next = s.moveTable.read(key, &found);
            if (next != nullptr) {
                if (!found) {
                    next->reset(region);
                    publishEntry(next, key);
                }
                link.store(next, std::memory_order_release);
            }
        }
    }
    double v;
    if (next != nullptr) {
        v = dive_try_child<Contacts>(s, board, *next, depth - 1, tools, p);
    } else {
        const auto shot = node.move.part(q).genNR(&tools->dsfmt);
        v = do_uct<Contacts>(s, board, shot, p.rootTreeDepth, tools, p);
    }
    ::lock(&node.lock);
    node.feed_eval(q, v, p);
    ::unlock(&node.lock);
    return v;
}

}  // namespace Pebbleton::Sorvek
