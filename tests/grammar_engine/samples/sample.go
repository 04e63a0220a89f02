// Go sample
package main

import (
	"fmt"
	"strings"
)

const Pi = 3.14159

type Shape interface {
	Area() float64
}

type Rect struct {
	W, H float64 `json:"w"`
}

func (r *Rect) Area() float64 { return r.W * r.H }

func main() {
	shapes := []Shape{&Rect{W: 2, H: 3}}
	m := map[string]int{"a": 1}
	ch := make(chan int, 10)
	go func() { ch <- 0x1F }()
	for i, s := range shapes {
		fmt.Printf("%d: %.2f %v\n", i, s.Area(), m)
	}
	raw := `raw
string`
	var r rune = 'x'
	defer fmt.Println(strings.ToUpper(raw), r)
	select {
	case v := <-ch:
		_ = v
	default:
	}
}
