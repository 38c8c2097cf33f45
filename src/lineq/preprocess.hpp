// Preprocessing of the Newton system before the iterative solvers: the neighbour lists of the
// elements, the positions of every entry of every block row, and the row operations inside the
// block row of each element that remove zeros from the main diagonal (Z) or eliminate within the
// diagonal blocks (O).
#pragma once
#include <cstdint>
#include <span>

namespace vk {

struct State;

// Neighbour lists: element n's list, NBRLST(NBRPTR(n)) .. NBRLST(NBRPTR(n+1)-1), holds n itself,
// then the lower-numbered neighbours (the lowest of them last), then the higher-numbered ones in
// ascending order; one entry per connection. An inactive element lists only itself.
void ELINDX(State& s);

// Ascending sort of A(1..N) in place (Shell's method).
void SORT(std::span<std::int64_t> A, std::int64_t N);

// Block-row maps: the position in CO of every entry of the diagonal block (IPDIAG) and of the
// off-diagonal blocks (ISUMPP upper, ISUMMM lower neighbours) of every active element. Needs the
// neighbour lists; slots that designate no stored entry hold the spare slot NZCAP+1.
void REASSN(State& s);

// Z-preprocessing: code 1 replaces zeros on the main diagonal by 1.0E-25; code 2 adds 1.75 times
// another equation of the element to each equation with a zero main-diagonal entry; code 3
// normalizes the equations by the largest diagonal-block entry, then applies code 2; code 4
// normalizes by the largest entry of the whole row, then applies code 2.
void MTRXIN(State& s, std::int64_t code);

// O-preprocessing: elimination inside the diagonal block of every element, with its diagonal as
// pivots: code 1 the lower half, code 2 both halves, code 3 then normalizes the blocks to the unit
// matrix.
void MTRXPR(State& s, std::int64_t code);

}  // namespace vk
