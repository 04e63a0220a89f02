<?php
namespace App;
// comment
class Greeter {
    private string $name = 'x';
    public function greet(int $n): string {
        return "Hello {$this->name} " . strtoupper($n);
    }
}
$g = new Greeter();
echo $g->greet(3);
