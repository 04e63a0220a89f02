;; A few list utilities and a tiny interpreter loop
(define (square x) (* x x))

(define (sum-of-squares . xs)
  (apply + (map square xs)))

(define (fold-left f init lst)
  (if (null? lst)
      init
      (fold-left f (f init (car lst)) (cdr lst))))

(define-syntax swap!
  (syntax-rules ()
    ((_ a b) (let ((tmp a)) (set! a b) (set! b tmp)))))

(define (count-words str)
  (let loop ((chars (string->list str)) (in-word #f) (n 0))
    (cond ((null? chars) (if in-word (+ n 1) n))
          ((char-whitespace? (car chars))
           (loop (cdr chars) #f (if in-word (+ n 1) n)))
          (else (loop (cdr chars) #t n)))))

#| block comment
   spanning lines |#
(define table '((apple . 3) (pear . 5) (plum . #t)))
(display (sum-of-squares 1 2 3.5))
(newline)
(display (assq 'pear table))
(display (count-words "one two  three"))
(display #\a)
(display `(1 ,(+ 1 1) ,@(list 3 4)))
