<?php
// Batch endpoint of the update site.
//
// POST form field "files": the bzip2 compression of a "*"-separated list of copy names (list
// paths with "\" or "/" separators, each ending in ".bz2"). The reply carries the named copies
// back to back, in the order named, with nothing between them. A name that cannot be served ends
// the reply with the text "Missing " followed by that name as the client sent it.
//
// The site folder is the folder this script stands in, unless the environment (or, under
// PHP-FPM, a fastcgi_param) DUSK_SITE_DIR names another.

declare(strict_types=1);

// The reply is binary: PHP's own messages go to its error log, never into it, whatever the host's
// display_errors says. A fatal error before the first byte answers a short 500 text instead.
ini_set('display_errors', '0');
ini_set('html_errors', '0');
register_shutdown_function(static function (): void {
    $error = error_get_last();
    $fatal = E_ERROR | E_PARSE | E_CORE_ERROR | E_COMPILE_ERROR | E_USER_ERROR | E_RECOVERABLE_ERROR;
    if ($error !== null && ($error['type'] & $fatal) !== 0 && !headers_sent()) {
        http_response_code(500);
        header('Content-Type: text/plain; charset=utf-8');
        header('Cache-Control: no-store');
        echo "Server error: download.php stopped; the web server's PHP error log says why\n";
    }
});

// Bounds of one request. The launcher keeps its batches within MAX_NAMES and MAX_NAME_LIST_BYTES
// (engine::ServerBatchCap); the two sides' figures must stay equal. A real batch holds a little over 18 MB of copies; at the smallest copy
// (an empty file, 14 bytes) that is about 1.35 million names, but game folders with more than a
// hundred thousand files per batch do not occur, and every name costs memory here.
const MAX_NAME_LIST_BYTES = 16 * 1024 * 1024;  // the decompressed name list
const MAX_NAMES = 200000;                       // names per request
// The copies of one reply together. The launcher's largest batch is its batch limit (18 MiB) plus
// the copy that takes a batch over it, at most its single-file limit (9 MiB, larger copies go by
// GET): 27 MiB. Above that, a request is not the launcher's, and one small request must not be
// able to take the server's bandwidth.
const MAX_REPLY_BYTES = 32 * 1024 * 1024;
const READ_CHUNK = 65536;                       // unit of decompression and of sending

function refuse(int $status, string $text): never
{
    http_response_code($status);
    header('Content-Type: text/plain; charset=utf-8');
    header('Cache-Control: no-store');
    echo $text, "\n";
    exit;
}

function site_folder(): string
{
    $configured = getenv('DUSK_SITE_DIR');
    $folder = realpath(is_string($configured) && $configured !== '' ? $configured : __DIR__);
    if ($folder === false || !is_dir($folder)) {
        refuse(500, 'Server error: the site folder is not available');
    }
    return $folder;
}

// Bytes of an ini size such as "8M".
function ini_bytes(string $value): int
{
    $value = trim($value);
    $number = (int)$value;
    return match (strtolower(substr($value, -1))) {
        'g' => $number * 1024 * 1024 * 1024,
        'm' => $number * 1024 * 1024,
        'k' => $number * 1024,
        default => $number,
    };
}

// Decompresses the name list a piece at a time, so that a small bzip2 bomb cannot make the
// process allocate more than the cap.
function decompress_name_list(string $compressed): string
{
    $buffer = tmpfile();
    if ($buffer === false || fwrite($buffer, $compressed) !== strlen($compressed)) {
        refuse(500, 'Server error: no room for the name list');
    }
    fflush($buffer);
    $bz = bzopen(stream_get_meta_data($buffer)['uri'], 'r');
    if ($bz === false) {
        refuse(500, 'Server error: cannot read the name list');
    }
    $list = '';
    while (true) {
        $piece = @bzread($bz, READ_CHUNK);
        if ($piece === false) {
            refuse(400, 'Bad request: the name list is not bzip2 data');
        }
        if ($piece === '') {
            break;
        }
        if (strlen($list) + strlen($piece) > MAX_NAME_LIST_BYTES) {
            refuse(413, 'Request too large: the name list exceeds ' . MAX_NAME_LIST_BYTES . ' bytes');
        }
        $list .= $piece;
    }
    if (bzerrno($bz) !== 0) {
        refuse(400, 'Bad request: the name list is not bzip2 data');
    }
    bzclose($bz);
    fclose($buffer);
    return $list;
}

// The full path of the copy `name` names inside `site`, or null when it must not be served.
function resolve_copy(string $site, string $name): ?string
{
    $relative = str_replace('\\', '/', $name);
    if ($relative === '' || str_contains($relative, "\0") || $relative[0] === '/'
        || !str_ends_with($relative, '.bz2')) {
        return null;
    }
    foreach (explode('/', $relative) as $segment) {
        if ($segment === '..') {
            return null;
        }
    }
    $path = realpath($site . '/' . $relative);
    if ($path === false || !str_starts_with($path, $site . '/') || !is_file($path)
        || !is_readable($path)) {
        return null;
    }
    return $path;
}

enum Sent
{
    case Whole;
    case Unopened;  // nothing of it went out (it went away since the check)
    case CutShort;  // part of it went out: nothing may follow, or the next copy would be misread
}

// Sends the file at `path`: as many bytes as it had when it was opened, or fewer when reading
// stops early (a read error, or the file was cut while being sent).
function send_copy(string $path): Sent
{
    $file = @fopen($path, 'rb');
    if ($file === false) {
        return Sent::Unopened;
    }
    $size = fstat($file)['size'];
    $sent = 0;
    while ($sent < $size) {
        $piece = fread($file, min(READ_CHUNK, $size - $sent));
        if ($piece === false || $piece === '') {
            break;
        }
        echo $piece;
        $sent += strlen($piece);
    }
    fclose($file);
    if ($sent < $size) {
        error_log("download.php: $path could not be read completely ($sent of $size bytes sent)");
        return Sent::CutShort;
    }
    return Sent::Whole;
}

if (!extension_loaded('bz2')) {
    refuse(500, "Server error: PHP's bz2 extension is not installed or not enabled "
        . '(Debian: apt-get install php-bz2, then restart PHP-FPM)');
}
if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') {
    header('Allow: POST');
    refuse(405, 'Method not allowed: send the name list with POST');
}
$contentLength = (int)($_SERVER['CONTENT_LENGTH'] ?? 0);
$postLimit = ini_bytes((string)ini_get('post_max_size'));
if ($postLimit > 0 && $contentLength > $postLimit) {
    refuse(413, 'Request too large: the request body exceeds ' . $postLimit . ' bytes');
}
if (!isset($_POST['files']) || !is_string($_POST['files'])) {
    refuse(400, 'Bad request: the form field "files" is missing');
}

$site = site_folder();
$names = explode('*', decompress_name_list($_POST['files']));
if (count($names) > MAX_NAMES) {
    refuse(413, 'Request too large: more than ' . MAX_NAMES . ' names');
}

// Every name is checked before the first byte goes out; the reply stops at the first bad one. A
// launcher names each copy once, so a copy named again (under any spelling) is refused, and so are
// copies that together exceed what a launcher's batch can come to.
$paths = [];
$replyBytes = 0;
$missing = null;
foreach ($names as $name) {
    $path = resolve_copy($site, $name);
    if ($path === null) {
        $missing = $name;
        break;
    }
    if (isset($paths[$path])) {
        refuse(400, 'Bad request: ' . $name . ' names a copy already named in this request');
    }
    $replyBytes += (int)filesize($path);
    if ($replyBytes > MAX_REPLY_BYTES) {
        refuse(413, 'Request too large: the named copies exceed ' . MAX_REPLY_BYTES . ' bytes');
    }
    $paths[$path] = $name;
}

set_time_limit(0);  // a large batch to a slow client; the web server's send time-out bounds it
header('Content-Type: application/octet-stream');
header('Cache-Control: no-store');
header('X-Content-Type-Options: nosniff');
foreach ($paths as $path => $name) {
    $sent = send_copy($path);
    if ($sent === Sent::CutShort) {
        exit;  // the client sees a reply that ends inside this copy
    }
    if ($sent === Sent::Unopened) {
        $missing = $name;
        break;
    }
}
if ($missing !== null) {
    echo 'Missing ', $missing;
}
