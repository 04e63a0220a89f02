# comment
library(stats)
f <- function(x, y = 2L) {
  z <- x^2 + y
  if (is.na(z)) return(NULL)
  paste0("value: ", z, TRUE)
}
df <- data.frame(a = c(1.5, 2), b = c("x", 'y'))
