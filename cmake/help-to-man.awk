# Turns a program's --help text into a man page (roff). The help texts of this project share one
# shape: a usage paragraph, description paragraphs, and option blocks under a heading that ends
# in ":" with each option on a line that starts "  -" and its text after two or more spaces.
# Variables: name (program), section, summary (the NAME line), version (the --version line).

function roff(text) {
  gsub(/\\/, "\\e", text)
  gsub(/-/, "\\-", text)
  if (text ~ /^[.']/) text = "\\&" text
  return text
}

function flush_text() {
  if (paragraph != "") print ".PP\n" roff(paragraph)
  paragraph = ""
}

BEGIN {
  upper = toupper(name)
  print ".TH " upper " " section " \"\" \"" version "\" \"User Commands\""
  print ".SH NAME"
  print roff(name) " \\- " roff(summary)
  state = "synopsis"
}

# Blank line: ends a paragraph.
/^[ \t]*$/ {
  if (state == "synopsis") {
    if (synopsis_started) { print ".fi"; print ".SH DESCRIPTION"; state = "text" }
  } else {
    flush_text()
    if (state == "options") state = "text"
  }
  next
}

state == "synopsis" {
  line = $0
  sub(/^[Uu]sage:[ \t]*/, "", line)
  sub(/^[ \t]+/, "", line)
  if (line == "") next
  if (!synopsis_started) { print ".SH SYNOPSIS"; print ".nf"; synopsis_started = 1 }
  print roff(line)
  next
}

# A heading: an unindented line that ends in ":" opens an option block.
/^[^ \t].*:$/ {
  flush_text()
  heading = $0
  sub(/:$/, "", heading)
  if (!options_started) { print ".SH OPTIONS"; options_started = 1 }
  if (tolower(heading) != "options") print ".SS " roff(heading)
  state = "options"
  next
}

(state == "options" || state == "text") && /^  +-/ {
  if (state == "text") {
    flush_text()
    if (!options_started) { print ".SH OPTIONS"; options_started = 1 }
    state = "options"
  }
  line = $0
  sub(/^ +/, "", line)
  split_at = match(line, /   *[^ ]/)
  print ".TP"
  if (split_at > 0) {
    print ".B " roff(substr(line, 1, split_at - 1))
    rest = substr(line, split_at)
    sub(/^ +/, "", rest)
    print roff(rest)
  } else {
    print ".B " roff(line)
  }
  next
}

state == "options" {
  line = $0
  sub(/^ +/, "", line)
  print roff(line)
  next
}

{
  line = $0
  sub(/^ +/, "", line)
  paragraph = paragraph == "" ? line : paragraph "\n" line
}

END {
  if (state == "synopsis" && synopsis_started) print ".fi"
  flush_text()
}
