#!/usr/bin/env python3
"""Holds every include of the program's C++ sources against the folder rules, and the rules
against each other, so that the folders keep reading bottom-up.

    python3 scripts/check_includes.py [SOURCE_TREE]

A folder is a directory that holds C++ sources (core/model, ui, ...). Below a folder whose rule is
"anything" (tests, bench, ...) every subdirectory belongs to that folder. Each folder's README.md
has one line

    May include: core/model core/files/whole_file.h

naming what its files may include besides their own folder: a folder path (any file in it or below
it), a file path (that file only), "nothing", or "anything". An entry that names nothing in the
tree is an error, so a typo cannot allow more than meant. A README.md of a directory above folders
(core/) may hold such a line too: it then bounds what the whole tree below it includes from
outside that tree.

Fails, naming each, on
- a folder without the line, or an entry that names nothing;
- an include that its folder's rule (or an enclosing directory's) does not allow;
- a circle between folders in the includes;
- a circle in the rules themselves. The rules must give a bottom-up order, so that allowing an
  include of a higher layer shows up as a circle instead of passing quietly. A folder that may
  include anything stands above every other one, so no rule may name it.

Includes are resolved as the compiler would find them: a quoted one beside the including file,
then from each directory above it (the source tree and tests/ are the include paths); an angle
one from the source tree only. Includes that resolve to no file of the tree (Qt, the system,
generated files) are not checked.
"""
import os
import re
import sys

SOURCE_SUFFIXES = ('.cpp', '.h', '.hpp', '.cc', '.cxx', '.c')
RULE_LINE = re.compile(r'^May include:(.*)$')
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def skipped(rel_dir, name):
    """Build trees, hidden folders and test litter hold no program sources."""
    if name.startswith('.'):
        return True
    return rel_dir == '' and (name.startswith('build') or name == 'Testing')


def walk(root):
    """Returns (files: set of relative paths, dirs: set of relative dirs, sources: dir -> [file])."""
    files, dirs, sources = set(), set(), {}
    for here, subdirs, names in os.walk(root):
        rel = os.path.relpath(here, root)
        rel = '' if rel == '.' else rel.replace(os.sep, '/')
        subdirs[:] = sorted(d for d in subdirs if not skipped(rel, d)
                            and not os.path.exists(os.path.join(here, d, 'CMakeCache.txt')))
        if rel:
            dirs.add(rel)
        for name in names:
            path = f'{rel}/{name}' if rel else name
            files.add(path)
            if name.endswith(SOURCE_SUFFIXES):
                sources.setdefault(rel, []).append(path)
    return files, dirs, sources


def read_rule(root, rel_dir):
    """The entries of rel_dir/README.md's "May include:" line, or None without one."""
    readme = os.path.join(root, rel_dir, 'README.md')
    if not os.path.isfile(readme):
        return None
    with open(readme, encoding='utf-8', errors='replace') as f:
        for line in f:
            m = RULE_LINE.match(line.rstrip('\n'))
            if m:
                text = m.group(1).replace('`', ' ').replace(',', ' ')
                return [e.rstrip('/') for e in text.split()]
    return None


def ancestors(rel_dir):
    """The proper ancestors of rel_dir, outermost first ('' is the source tree itself)."""
    parts = rel_dir.split('/') if rel_dir else []
    return ['/'.join(parts[:i]) for i in range(len(parts))]


def under(path, rel_dir):
    return rel_dir == '' or path == rel_dir or path.startswith(rel_dir + '/')


def circles(nodes, edges):
    """Tarjan's strongly connected components of more than one node, each sorted."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, {})):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(max(1000, 4 * len(nodes) + 100))
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return found


def layers(nodes, edges):
    """Layer of each folder in an acyclic rule graph: 0 for one that includes no other folder."""
    level = {}

    def depth(v):
        if v not in level:
            level[v] = 0
            level[v] = 1 + max((depth(w) for w in edges.get(v, {})), default=-1)
        return level[v]

    for v in nodes:
        depth(v)
    return level


def check(root):
    """Returns (problems, summary lines)."""
    files, dirs, sources = walk(root)
    problems = []
    rules = {d: read_rule(root, d) for d in sorted(dirs | {''})}
    rules = {d: r for d, r in rules.items() if r is not None}

    # Which folder each source directory belongs to.
    folder_of_dir = {}
    for d in sorted(sources):
        absorbing = [a for a in ancestors(d) if rules.get(a) is not None and 'anything' in rules[a]]
        folder_of_dir[d] = absorbing[0] if absorbing else d
    folders = sorted(set(folder_of_dir.values()))
    folder_of = {f: folder_of_dir[d] for d, fs in sources.items() for f in fs}

    for folder in folders:
        where = f'{folder}/README.md' if folder else 'README.md'
        rule = rules.get(folder)
        if rule is None:
            problems.append(f'{folder or "."}/: {where} has no "May include:" line')
            continue
        for entry in rule:
            if entry not in ('nothing', 'anything') and entry not in files and entry not in dirs:
                problems.append(f'{where}: "May include:" names {entry}, which does not exist')
        if 'nothing' in rule and len(rule) > 1:
            problems.append(f'{where}: "May include:" gives "nothing" beside other entries')

    # Directories above folders whose README bounds what their whole tree includes from outside.
    bounds = {f: [a for a in ancestors(f) if a in rules and a not in folders] for f in folders}
    for bound in sorted({a for bs in bounds.values() for a in bs}):
        for entry in rules[bound]:
            if entry not in ('nothing', 'anything') and entry not in files and entry not in dirs:
                problems.append(f'{bound}/README.md: "May include:" names {entry}, which does not '
                                'exist')

    def allows(rule, target):
        return any(e == 'anything' or e == target or (e in dirs and under(target, e))
                   for e in rule)

    # The includes, against the rules.
    include_edges = {}
    for path in sorted(folder_of):
        folder = folder_of[path]
        here = os.path.dirname(path)
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
            lines = f.read().splitlines()
        for number, line in enumerate(lines, 1):
            m = INCLUDE_LINE.match(line)
            if not m:
                continue
            kind, name = m.groups()
            bases = ([here] + ancestors(here)[::-1]) if kind == '"' else ['']
            target = None
            for base in bases:
                candidate = os.path.normpath(os.path.join(base, name)).replace(os.sep, '/')
                if candidate in files:
                    target = candidate
                    break
            if target is None:
                continue
            target_folder = folder_of.get(target, os.path.dirname(target))
            if target_folder == folder:
                continue
            include_edges.setdefault(folder, {}).setdefault(target_folder, f'{path}:{number}')
            rule = rules.get(folder)
            if rule is not None and not allows(rule, target):
                problems.append(f'{path}:{number}: includes {name} ({target}), which the rule of '
                                f'{folder}/README.md "May include: {" ".join(rule)}" does not '
                                'allow')
            for bound in bounds.get(folder, []):
                if not under(target, bound) and not allows(rules[bound], target):
                    problems.append(f'{path}:{number}: includes {name} ({target}), which the rule '
                                    f'of {bound}/README.md "May include: '
                                    f'{" ".join(rules[bound])}" does not allow')

    for circle in circles(folders, include_edges):
        steps = [f'{a} -> {b} ({include_edges[a][b]})'
                 for a in circle for b in sorted(include_edges.get(a, {})) if b in circle]
        problems.append(f'circle in the includes between {", ".join(circle)}: ' + '; '.join(steps))

    # The rules as a graph: folder -> every other folder an entry reaches into. "anything" reaches
    # every folder that is not itself an "anything" folder.
    top = {f for f in folders if 'anything' in rules.get(f, [])}
    rule_edges = {}
    for folder in folders:
        for entry in rules.get(folder, []):
            if entry == 'anything':
                reached = set(folders) - top
            else:
                reached = {folder_of[p] for p in folder_of
                           if p == entry or (entry in dirs and under(p, entry))}
            for other in reached - {folder}:
                rule_edges.setdefault(folder, {}).setdefault(other, entry)
    rule_circles = circles(folders, rule_edges)
    for circle in rule_circles:
        steps = [f'{a} -> {b} ({a}/README.md allows {rule_edges[a][b]})'
                 for a in circle for b in sorted(rule_edges.get(a, {})) if b in circle]
        problems.append(f'circle in the rules between {", ".join(circle)}: ' + '; '.join(steps))

    summary = []
    if not rule_circles:
        level = layers(folders, rule_edges)
        for n in range(max(level.values(), default=-1) + 1):
            summary.append(f'layer {n}: ' + ' '.join(sorted(f or '.' for f in folders
                                                            if level[f] == n)))
    edge_count = sum(len(v) for v in include_edges.values())
    summary.append(f'{len(folders)} folders, {edge_count} folder edges in the includes')
    return problems, summary


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
    problems, summary = check(os.path.abspath(root))
    if problems:
        print('Includes against the folder rules:')
        for p in problems:
            print('  ' + p)
        return 1
    print('\n'.join(summary))
    print('Every include keeps to its folder\'s rules; no circle between folders')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
