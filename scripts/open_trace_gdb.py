# gdb helper of scripts/open-trace: follows control through the opening code, calls and
# returns alike. Reads SYMS (start, end, file, name of every function of the followed files,
# as offsets in the program) and writes every call and return, with the file that then runs,
# to TRACE_OUT.
import bisect, os, gdb

rows = []
for line in open(os.environ["SYMS"]):
    start, end, f, name = line.rstrip("\n").split("\t")
    rows.append((int(start, 16), int(end, 16), f, name))
rows.sort()
starts = [r[0] for r in rows]
out = open(os.environ["TRACE_OUT"], "w")
BASE = 0x555555554000

def file_of(pc):
    pc -= BASE
    i = bisect.bisect_right(starts, pc) - 1
    if i >= 0 and rows[i][0] <= pc < rows[i][1]:
        return rows[i][2]
    return "other"

class Return(gdb.FinishBreakpoint):
    def stop(self):
        f = file_of(int(gdb.newest_frame().pc()))
        out.write("%s\treturn\n" % f)
        return False
    def out_of_scope(self):
        pass

def on_entry(f, name):
    out.write("%s\tcall %s\n" % (f, name))
    try:
        Return(gdb.newest_frame(), internal=True)
    except Exception:
        pass
