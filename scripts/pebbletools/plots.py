"""Plots drawn with matplotlib, written without a display (the Agg backend). A command
asks pyplot() first: without matplotlib for this Python (Debian: python3-matplotlib, with
/usr/bin/python3) it gets None and writes no plot, saying so."""
import os

BLUE = "#1f5fa8"
NO_MATPLOTLIB = ("matplotlib is not installed for this Python (Debian: python3-matplotlib, "
                 "with /usr/bin/python3)")


def pyplot():
    """matplotlib.pyplot on the Agg backend, or None without matplotlib."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return None
    return plt


def save(plt, fig, path, **kw):
    """Writes the figure to path (the format from its extension, or kw's format) and closes
    it. An SVG keeps its text as text and carries no date or random ids, so that the same
    figure writes the same file and a test can read its labels."""
    svg = kw.get("format", os.path.splitext(path)[1].lstrip(".")) == "svg"
    settings = {"svg.fonttype": "none", "svg.hashsalt": "pebbletools"} if svg else {}
    if svg:
        kw.setdefault("metadata", {"Date": None})
    with plt.rc_context(settings):
        fig.savefig(path, **kw)
    plt.close(fig)


def interval(ax, at, lo, hi, edges, colour=BLUE, horizontal=False):
    """A 95% interval at position at, from lo to hi, with caps; an open side (None) is an
    arrow to the plot's edge of that side (edges: the low and the high edge)."""
    lo_end = edges[0] if lo is None else lo
    hi_end = edges[1] if hi is None else hi

    def point(v):
        return (v, at) if horizontal else (at, v)

    ax.plot(*zip(point(lo_end), point(hi_end)), color=colour, lw=1.5)
    span = edges[1] - edges[0]
    for bound, end, sign in ((lo, lo_end, -1), (hi, hi_end, 1)):
        if bound is None:
            ax.annotate("", xy=point(end), xytext=point(end - sign * 0.06 * span),
                        arrowprops=dict(arrowstyle="->", color=colour, lw=1.5))
        else:
            ax.plot(*point(end), marker="|" if horizontal else "_", markersize=10, color=colour)
