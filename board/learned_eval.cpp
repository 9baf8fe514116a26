/*
 * Turns a weights file into a feed-forward network and uses it to value a position of the search
 * board. loadEvalNet reads the file and hands its bytes to parseEvalNet, which checks them
 * completely before it fills the caller's network; evalNetBytes writes the same format back. For a
 * value, evalNetValue encodes the board, runs the forward pass to get probabilities of end scores,
 * and weights the search's reward table with them. The forward pass checks nothing itself, so it
 * needs a network that has passed the parser. Reading errors come back as text, an empty string
 * meaning success.
 */
#include "board/learned_eval.h"

#include <Eigen/Core>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "board/eval.h"
#include "board/think_board.h"

namespace Pebbleton::Sorvek {

// The header integers are assembled byte by byte, but the float values are copied raw in both
// directions, so it is they that need a matching byte order.
static_assert(std::endian::native == std::endian::little, "the weights file is read as little-endian floats");

namespace {

constexpr char kMagic[4] = {'P', 'B', 'E', 'V'};

// Takes the highest byte first: bytes 10 01 00 00 (hex) give 0x110 = 272. The cast to unsigned
// char keeps bytes from 0x80 up from being sign-extended. The caller must have checked that four
// bytes exist at this position.
uint32_t readU32(std::string_view bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return v;
}

void appendU32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

// Each length check comes before the reads that depend on it. The result is built in a local
// network and moved to *net at the very end, so a refused file leaves the caller's network as it
// was.
std::string parseEvalNet(std::string_view bytes, EvalNet* net) {
    if (bytes.size() < 12)
        return "cut short: " + std::to_string(bytes.size()) + " bytes, less than the 12 of the header";
    if (std::memcmp(bytes.data(), kMagic, 4) != 0) return "not a weights file (it does not start with PBEV)";
    const uint32_t version = readU32(bytes, 4);
    if (version != kEvalNetVersion)
        return "version " + std::to_string(version) + ", this player reads version " + std::to_string(kEvalNetVersion);
    const uint32_t layers = readU32(bytes, 8);
    if (layers < 1 || layers > static_cast<uint32_t>(kEvalNetMaxLayers))
        return std::to_string(layers) + " layers, this player reads 1 to " + std::to_string(kEvalNetMaxLayers);
    // There is one size more than there are layers, since the input width counts too: 2 layers
    // have 3 sizes, so the values start at byte 24.
    const size_t header = 12 + 4 * (static_cast<size_t>(layers) + 1);
    if (bytes.size() < header)
        return "cut short: " + std::to_string(bytes.size()) + " bytes, less than the " + std::to_string(header) +
               " of the header and layer sizes";
    EvalNet n;
    n.layers = static_cast<int>(layers);
    for (int i = 0; i <= n.layers; ++i) {
        const uint32_t s = readU32(bytes, 12 + 4 * static_cast<size_t>(i));
        if (s < 1 || s > static_cast<uint32_t>(kEvalNetMaxWidth))
            return "layer size " + std::to_string(s) + " outside 1 to " + std::to_string(kEvalNetMaxWidth);
        n.sizes[i] = static_cast<int>(s);
    }
    if (n.sizes[0] != kEvalNetInputs)
        return "the network takes " + std::to_string(n.sizes[0]) + " inputs, this player gives " +
               std::to_string(kEvalNetInputs);
    if (n.sizes[n.layers] != kEvalNetClasses)
        return "the network gives " + std::to_string(n.sizes[n.layers]) + " outputs, this player reads " +
               std::to_string(kEvalNetClasses);
    // Each layer stores its weights, then its biases, back to back. A first layer with 3 inputs
    // and 2 outputs has weights at 0 to 5 and biases at 6 and 7, and the next layer starts at 8.
    size_t count = 0;
    for (int l = 0; l < n.layers; ++l) {
        n.weightAt[l] = count;
        count += static_cast<size_t>(n.sizes[l]) * static_cast<size_t>(n.sizes[l + 1]);
        n.biasAt[l] = count;
        count += static_cast<size_t>(n.sizes[l + 1]);
    }
    // The length must match exactly before the values are allocated, so the sizes in the header
    // cannot reserve more memory than the data fills.
    const size_t expected = header + 4 * count;
    if (bytes.size() < expected)
        return "cut short: " + std::to_string(bytes.size()) + " bytes, the layer sizes call for " +
               std::to_string(expected);
    if (bytes.size() > expected)
        return std::to_string(bytes.size() - expected) + " bytes after the last layer (the layer sizes call for " +
               std::to_string(expected) + ")";
    n.values.resize(count);
    std::memcpy(n.values.data(), bytes.data() + header, 4 * count);
    for (int l = 0; l < n.layers; ++l) {
        // The range runs up to the next layer's weights and so takes in this layer's biases; the
        // position reported counts through both.
        const size_t end = l + 1 < n.layers ? n.weightAt[l + 1] : count;
        for (size_t k = n.weightAt[l]; k < end; ++k) {
            if (!std::isfinite(n.values[k]))
                return "value " + std::to_string(k - n.weightAt[l]) + " of layer " + std::to_string(l + 1) +
                       " is not a finite number";
        }
    }
    // Every input lies within kEvalNetInputBound, so no value of the network can exceed
    // the bound carried through its layers: weights that could overflow a float in the
    // forward pass (and make every value NaN) are refused here.
    std::vector<double> bound(static_cast<size_t>(kEvalNetInputs), kEvalNetInputBound), next;
    for (int l = 0; l < n.layers; ++l) {
        const int ni = n.sizes[l], no = n.sizes[l + 1];
        next.assign(static_cast<size_t>(no), 0.0);
        for (int j = 0; j < no; ++j) {
            // Absolute values rule out cancellation: bias -1 and weights 2 and -3 on inputs
            // bounded by 4 give 1 + 8 + 12 = 21. Clipping negatives to zero between layers only
            // shrinks a value, so the bound stays valid for the next layer.
            double b = std::fabs(static_cast<double>(n.values[n.biasAt[l] + static_cast<size_t>(j)]));
            for (int i = 0; i < ni; ++i)
                b += std::fabs(static_cast<double>(n.values[n.weightAt[l] + static_cast<size_t>(j) * ni + i])) *
                     bound[static_cast<size_t>(i)];
            if (!(b < kEvalNetValueLimit))
                return "values too large: output " + std::to_string(j) + " of layer " + std::to_string(l + 1) +
                       " could overflow";
            next[static_cast<size_t>(j)] = b;
        }
        bound.swap(next);
    }
    *net = std::move(n);
    return {};
}

std::string loadEvalNet(std::string const& path, EvalNet* net) {
    // Non-blocking, so that a FIFO with no writer cannot hold the player here; only a
    // regular file of at most the largest network's size is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "cannot open '" + path + "': " + std::strerror(errno);
    struct stat st {};
    std::string why;
    // The order matters: st is meaningful only once fstat succeeds, and the size is judged only
    // for a regular file. Failures are collected in why instead of returned, so that the
    // descriptor is still closed below.
    if (::fstat(fd, &st) != 0)
        why = "cannot read '" + path + "': " + std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        why = "'" + path + "' is a directory";
    else if (!S_ISREG(st.st_mode))
        why = "'" + path + "' is not a regular file";
    else if (static_cast<uint64_t>(st.st_size) > kEvalNetMaxBytes)
        why = "'" + path + "': " + std::to_string(st.st_size) + " bytes, more than the " +
              std::to_string(kEvalNetMaxBytes) + " of the largest network";
    std::string bytes;
    if (why.empty()) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        // One read may deliver less than was asked for, so the loop continues until the buffer is
        // full, retrying after a signal and stopping at the end of the file.
        while (done < bytes.size()) {
            const ssize_t r = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            done += static_cast<size_t>(r);
        }
        bytes.resize(done);  // a file cut while read is judged on what it had
    }
    ::close(fd);
    if (!why.empty()) return why;
    why = parseEvalNet(bytes, net);
    return why.empty() ? why : "'" + path + "': " + why;
}

// The inverse of parseEvalNet: a network it accepted gives back the same bytes. Nothing is checked
// here, so layers, sizes and values must already agree.
std::string evalNetBytes(EvalNet const& net) {
    std::string out(kMagic, 4);
    appendU32(&out, kEvalNetVersion);
    appendU32(&out, static_cast<uint32_t>(net.layers));
    for (int i = 0; i <= net.layers; ++i) appendU32(&out, static_cast<uint32_t>(net.sizes[i]));
    out.append(reinterpret_cast<const char*>(net.values.data()), 4 * net.values.size());
    return out;
}

// The encoding is relative to the side to move, whose stones fill 0 to 31 and the other side's 32
// to 63. Changing the order or scale of an entry changes what existing weights compute.
void evalNetInputs(ThinkBoard const& b, float f[kEvalNetInputs]) {
    std::fill(f, f + kEvalNetInputs, 0.0f);
    const int turn = std::clamp(b.turn, 0, 15);
    // An odd turn means colour 0 throws, as in the killer generators.
    const int mover = 1 - turn % 2;
    for (int side = 0; side < 2; ++side) {
        const int c = side == 0 ? mover : 1 - mover;
        const int n = std::clamp(b.onSheet[c], 0, 8);
        for (int i = 0; i < n; ++i) {
            float* slot = f + side * 32 + i * 4;
            slot[0] = static_cast<float>(b.stone[c][i].x);
            slot[1] = static_cast<float>(b.stone[c][i].y);
            slot[2] = static_cast<float>(b.stone[c][i].r);
            // Marks the slot as occupied; without it a stone whose coordinates are all zero would
            // look like an empty slot.
            slot[3] = 1.0f;
        }
    }
    // One of sixteen entries is set: turn 15 sets 64 and turn 0 sets 79.
    f[64 + 15 - turn] = 1.0f;
    // The score is from colour 0's side, so it is negated for colour 1: a score of -2 with colour
    // 1 to move is a lead of 2 and gives 0.5. Leads beyond 4 count as 4.
    const int lead = mover == 0 ? b.score : -b.score;
    f[80] = static_cast<float>(std::clamp(lead, -4, 4)) / 4.0f;
    f[81] = static_cast<float>(std::clamp(b.endsLeft, 0, 8)) / 8.0f;
}

void evalNetForward(EvalNet const& net, float const inputs[kEvalNetInputs], double probs[kEvalNetClasses]) {
    using Matrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    using Vector = Eigen::Matrix<float, Eigen::Dynamic, 1>;
    // The parser's width limit is what makes each layer fit these buffers. They are local, so
    // concurrent calls share only the network, which is read and not written.
    float a[kEvalNetMaxWidth], b[kEvalNetMaxWidth];
    std::copy(inputs, inputs + kEvalNetInputs, a);
    float* in = a;
    float* out = b;
    for (int l = 0; l < net.layers; ++l) {
        const int ni = net.sizes[l], no = net.sizes[l + 1];
        Eigen::Map<const Matrix> w(net.values.data() + net.weightAt[l], no, ni);
        Eigen::Map<const Vector> bias(net.values.data() + net.biasAt[l], no);
        Eigen::Map<const Vector> x(in, ni);
        Eigen::Map<Vector> y(out, no);
        // noalias skips Eigen's temporary, which is correct only because x and y lie in different
        // buffers.
        y.noalias() = w * x;
        y += bias;
        // The last layer keeps its negative outputs, which the softmax below needs. After the
        // swap, in points to the newest values whatever the number of layers.
        if (l + 1 < net.layers) y = y.cwiseMax(0.0f);
        std::swap(in, out);
    }
    // Subtracting the largest output makes every exponent at most 0, so exp cannot overflow and
    // the sum is at least 1. Outputs 1000 and 999 alone would give 1 and 0.368, hence 0.731 and
    // 0.269.
    double top = in[0];
    for (int k = 1; k < kEvalNetClasses; ++k) top = std::max(top, static_cast<double>(in[k]));
    double sum = 0;
    for (int k = 0; k < kEvalNetClasses; ++k) {
        probs[k] = std::exp(static_cast<double>(in[k]) - top);
        sum += probs[k];
    }
    for (int k = 0; k < kEvalNetClasses; ++k) probs[k] /= sum;
}

// The expected reward of colour c, which need not be the side to move: c picks the row of the
// table, the mover only the direction in which it is read.
double evalNetValue(EvalNet const& net, ThinkBoard const& board, int c, EndReward const& reward) {
    float inputs[kEvalNetInputs];
    double p[kEvalNetClasses];
    evalNetInputs(board, inputs);
    evalNetForward(net, inputs, p);
    // Index k is the side to move's score k - 8; the reward table reads colour 0's.
    const bool moverIsZero = std::clamp(board.turn, 0, 15) % 2 == 1;
    double v = 0;
    // For k = 10, a score of 2 for the mover, colour 0 reads entry 10 and colour 1 reads entry 6,
    // which is -2 from colour 0's side.
    for (int k = 0; k < kEvalNetClasses; ++k) v += p[k] * reward.value[c][moverIsZero ? k : 16 - k];
    return v;
}

}  // namespace Pebbleton::Sorvek
