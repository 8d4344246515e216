<?php
// Router of PHP's built-in server for an update site that answers slowly, so that a launcher
// shows its bars part way for a while (screenshots). The site's files and "download.php" are
// served as server/router.php serves them, DUSK_BYTES_PER_SECOND bytes a second at most.
//
//   DUSK_SITE_DIR=SITE DUSK_SERVER_DIR=server DUSK_BYTES_PER_SECOND=N \
//     php -S 127.0.0.1:PORT -t SITE slow-router.php

declare(strict_types=1);

const PIECE = 8192;

$rate = max(1024, (int)(getenv('DUSK_BYTES_PER_SECOND') ?: 200000));
$pause = static fn(int $bytes): int => intdiv($bytes * 1000000, $rate);

// Every piece of the reply waits its share of a second before it goes out.
ob_start(static function (string $buffer) use ($pause): string {
    if ($buffer !== '') {
        usleep($pause(strlen($buffer)));
    }
    return $buffer;
}, PIECE);

$path = rawurldecode((string)parse_url($_SERVER['REQUEST_URI'] ?? '/', PHP_URL_PATH));
$site = realpath((string)getenv('DUSK_SITE_DIR'));
$file = $site === false ? false : realpath($site . $path);
if ($path !== '/download.php' && ($_SERVER['REQUEST_METHOD'] ?? '') === 'GET' && $file !== false
    && str_starts_with($file, $site . '/') && is_file($file)) {
    // Sent piece by piece: readfile() may hand the whole file to the buffer at once.
    header('Content-Type: application/octet-stream');
    header('Content-Length: ' . filesize($file));
    $in = fopen($file, 'rb');
    while ($in !== false && !feof($in)) {
        echo fread($in, PIECE);
        ob_flush();
        flush();
    }
    return true;
}
return require getenv('DUSK_SERVER_DIR') . '/router.php';
