<?php
// Router of PHP's built-in server for a development site (see serve.sh): "download.php" runs
// this folder's batch endpoint for the site in DUSK_SITE_DIR; every other GET or HEAD is a static
// file of the site, served here rather than by PHP's own static handler, which ignores Range: a
// single byte range is answered with 206, as nginx does. Nothing else in the site is ever run as
// PHP.

declare(strict_types=1);

$path = rawurldecode((string)parse_url($_SERVER['REQUEST_URI'] ?? '/', PHP_URL_PATH));
if ($path === '/download.php') {
    require __DIR__ . '/download.php';
    return true;
}

function not_found(): never
{
    http_response_code(404);
    header('Content-Type: text/plain; charset=utf-8');
    echo "Not found\n";
    exit;
}

$method = $_SERVER['REQUEST_METHOD'] ?? 'GET';
if ($method !== 'GET' && $method !== 'HEAD') {
    http_response_code(405);
    header('Allow: GET, HEAD');
    exit;
}
$site = realpath((string)getenv('DUSK_SITE_DIR'));
if ($site === false || str_contains($path, "\0")) {
    not_found();
}
$file = realpath($site . $path);
if ($file === false || !str_starts_with($file, $site . '/') || !is_file($file)) {
    not_found();
}
// The options the site was published with stay private, as under nginx.
if ($file === $site . '/.publish-options') {
    not_found();
}
$type = match (strtolower(pathinfo($file, PATHINFO_EXTENSION))) {
    'xml' => 'application/xml',
    'bz2' => 'application/x-bzip2',
    default => 'application/octet-stream',
};
$size = filesize($file);
$mtime = filemtime($file);
// The validators nginx gives a static file, so that a resumed download can tell whether the copy
// it holds the start of is still the one served.
$etag = sprintf('"%x-%x"', $mtime, $size);
$lastModified = gmdate('D, d M Y H:i:s', $mtime) . ' GMT';
header('Content-Type: ' . $type);
header('Cache-Control: no-cache');
header('ETag: ' . $etag);
header('Last-Modified: ' . $lastModified);
header('Accept-Ranges: bytes');

$range = requested_range(
    $_SERVER['HTTP_RANGE'] ?? null,
    $_SERVER['HTTP_IF_RANGE'] ?? null,
    [$etag, $lastModified],
    $size
);
if ($range === 'unsatisfiable') {
    http_response_code(416);
    header('Content-Range: bytes */' . $size);
    header('Content-Length: 0');
    return true;
}
[$first, $last] = $range ?? [0, $size - 1];
if ($range !== null) {
    http_response_code(206);
    header("Content-Range: bytes $first-$last/$size");
}
$length = $last - $first + 1;
header('Content-Length: ' . $length);
if ($method === 'GET' && $length > 0) {
    // The log line says what a client took: how much of an interrupted download it asked for again.
    $sent = send_bytes($file, $first, $length);
    error_log(sprintf('sent %d bytes of %s from byte %d', $sent, $path, $first));
}
return true;

// The single byte range a Range header asks for as [first, last], null for the whole file (no
// Range, one that cannot be read or names several ranges, or an If-Range that no longer matches
// one of `validators`), or 'unsatisfiable' when it starts beyond the end.
function requested_range(?string $header, ?string $ifRange, array $validators, int $size): array|string|null
{
    if ($header === null || !preg_match('/^\s*bytes\s*=\s*(\d*)-(\d*)\s*$/', $header, $m)) {
        return null;
    }
    if ($ifRange !== null && !in_array(trim($ifRange), $validators, true)) {
        return null;
    }
    [, $from, $to] = $m;
    if ($from === '' && $to === '') {
        return null;
    }
    if ($from === '') {  // "bytes=-N": the last N bytes
        $tail = (int)$to;
        return ($tail === 0 || $size === 0) ? 'unsatisfiable' : [max(0, $size - $tail), $size - 1];
    }
    $first = (int)$from;
    if ($to !== '' && (int)$to < $first) {
        return null;
    }
    if ($first >= $size) {
        return 'unsatisfiable';
    }
    return [$first, $to === '' ? $size - 1 : min((int)$to, $size - 1)];
}

// Sends `length` bytes of `file` from byte `first` on, a piece at a time; how many it sent.
function send_bytes(string $file, int $first, int $length): int
{
    $in = fopen($file, 'rb');
    if ($in === false || fseek($in, $first) !== 0) {
        return 0;
    }
    $sent = 0;
    while ($sent < $length && !feof($in)) {
        $piece = fread($in, min($length - $sent, 65536));
        if ($piece === false || $piece === '') {
            break;
        }
        echo $piece;
        $sent += strlen($piece);
    }
    fclose($in);
    return $sent;
}
