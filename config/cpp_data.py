"""Writing constant data as C++ source, for the generators of this folder."""


def byte_array(data, indent="    ", per_line=24):
    """The initializer list of a byte array: the bytes in hexadecimal."""
    lines = []
    for start in range(0, len(data), per_line):
        chunk = data[start:start + per_line]
        lines.append(indent + ",".join(f"0x{b:02x}" for b in chunk) + ",")
    return "{\n" + "\n".join(lines) + "\n}"


def string_literal(text):
    """A C++ string literal of the UTF-8 bytes of `text`."""
    out = ['"']
    for b in text.encode("utf-8"):
        c = chr(b)
        if c in '"\\':
            out.append("\\" + c)
        elif 0x20 <= b < 0x7F and c != "?":
            out.append(c)
        else:
            out.append(f"\\{b:03o}")
    out.append('"')
    return "".join(out)


def write_if_changed(path, text):
    """Leaves an unchanged file alone, so that nothing depending on it rebuilds."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
